#version 120
// The teapot: a glaze of marbled noise, read from the 3D noise texture with
// the object-space position as texture coordinate, and simple lighting from
// the facet normals so that both the shape and the current tessellation
// level read clearly.
varying vec3 vTex;  // object-space position = 3D texture coordinate
varying vec3 vView; // view-space position

#vertexshader
void main()
{
	vTex = gl_MultiTexCoord0.xyz;
	vView = (gl_ModelViewMatrix * gl_Vertex).xyz;
	gl_Position = ftransform();
}

#fragmentshader
uniform sampler3D Noise;

// The noise lives in the blue channel; a few octaves make turbulence.
float turbulence(vec3 p)
{
	float n = texture3D(Noise, p * 0.045).b * 0.5;
	n += texture3D(Noise, p * 0.09).b * 0.25;
	n += texture3D(Noise, p * 0.18).b * 0.125;
	n += texture3D(Noise, p * 0.36).b * 0.0625;
	return n / 0.9375;
}

void main()
{
	// Facet normal from the screen-space change of the position, turned
	// towards the viewer (the pot is open and its inside shows).
	vec3 n = normalize(cross(dFdx(vView), dFdy(vView)));
	vec3 v = normalize(-vView);
	if(dot(n, v) < 0.0)
		n = -n;

	// Blue-and-white marble veins.
	float t = turbulence(vTex);
	float vein = 0.5 + 0.5 * sin(vTex.x * 2.3 + vTex.y * 1.1 + t * 14.0);
	vein = pow(vein, 3.0);
	vec3 glaze = mix(vec3(0.86, 0.88, 0.92), vec3(0.10, 0.24, 0.62), vein);

	// A warm key light from the upper left, a cool fill from the right and a
	// rim that outlines the silhouette.
	vec3 key = normalize(vec3(-0.5, 0.7, 0.6));
	vec3 fill = normalize(vec3(0.8, 0.1, 0.4));
	float dk = max(dot(n, key), 0.0);
	float df = max(dot(n, fill), 0.0);
	float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0);
	float shine = pow(max(dot(n, normalize(key + v)), 0.0), 48.0);

	vec3 col = glaze * (vec3(1.0, 0.95, 0.85) * dk * 0.9 + vec3(0.45, 0.55, 0.75) * df * 0.35 + vec3(0.12, 0.12, 0.16));
	col += vec3(1.0, 0.97, 0.9) * shine * 0.6 + vec3(0.35, 0.45, 0.7) * rim * 0.5;
	gl_FragColor = vec4(col, 1.0);
}
