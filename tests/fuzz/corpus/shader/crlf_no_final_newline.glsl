varying vec2 uv;
#vertexshader
void main() {}
#fragmentshader 
#FRAGMENTSHADER
#fragmentshader
void main() {}