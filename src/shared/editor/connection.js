// The one WebSocket to the show. The page's token comes from its own address;
// the socket is opened again after a lost connection (the show restarted, say).

export class Connection {
  constructor(onMessage, onPicture, onStatus) {
    this.onMessage = onMessage;
    this.onPicture = onPicture;
    this.onStatus = onStatus;
    this.socket = null;
    this.token = new URLSearchParams(location.search).get('token') || '';
    this.open();
  }

  open() {
    const url = `ws://${location.host}/ws?token=${encodeURIComponent(this.token)}`;
    const socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.onopen = () => this.onStatus('connected', true);
    socket.onclose = () => {
      this.onStatus('disconnected', false);
      if (this.socket === socket) setTimeout(() => this.open(), 1000);
    };
    socket.onmessage = (event) => {
      if (typeof event.data !== 'string') {
        this.onPicture(event.data);
        return;
      }
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (error) {
        return;
      }
      this.onMessage(message);
    };
  }

  send(message) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }
}
