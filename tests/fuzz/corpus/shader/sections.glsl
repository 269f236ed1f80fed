uniform float time;
#vertexshader
void main() { gl_Position = ftransform(); }
#fragmentshader
void main() { gl_FragColor = vec4(time); }
