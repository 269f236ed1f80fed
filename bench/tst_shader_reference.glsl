#version 120
// Reference copy of the still-life shader as it stood before its speed-up;
// bench_spherefield measures the shipped shader against it. Not used by the show.
// Still life of three spheres, a cube (C0) and a drum-shaped cylinder (C1) on
// an endless floor, ray-traced per pixel. Everything that usually needs many
// rays is computed in closed form instead, so the picture is noise-free and
// cheap on a software rasterizer:
//  - ambient occlusion: the cosine-weighted solid angle (form factor) of each
//    object: exact for a sphere above the horizon, the contour integral over
//    the cube's silhouette (corners pulled up to the horizon), and a sphere
//    standing in for the drum;
//  - soft shadows: the distance by which the shadow ray misses an object,
//    compared with the width of the penumbra cone of a round light there;
//  - colour bleeding: the same form factors times the light each object
//    reflects towards the shaded point, plus the light bounced off the floor.
// bAO, bShad and bColBleed weigh the three terms; with all three at zero the
// shader is a plain ray caster with direct light and a flat sky ambient.
// Defining RAYCAST_ONLY leaves the three terms out of the program (used to
// measure what they cost).
// Shading happens in linear light and is converted to display gamma at the end.
varying vec3 vRay;

#vertexshader
// The quad comes in already in normalised device coordinates; the texture
// coordinate carries the world-space ray of each corner.
void main()
{
	vRay = gl_MultiTexCoord0.xyz;
	gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);
}

#fragmentshader
uniform vec2 dUV;
uniform vec2 dUVRcp;
uniform vec3 Eye;

uniform vec3 S0C;
uniform float S0R;
uniform vec3 S1C;
uniform float S1R;
uniform vec3 S2C;
uniform float S2R;
uniform vec3 C0C;
uniform float C0R;
uniform vec3 C1C;
uniform float C1R;

uniform vec3 MCol0;
uniform vec3 MCol1;
uniform vec3 MCol2;

uniform vec3 L0C;
uniform vec4 L0Col;
uniform vec3 L1C;
uniform vec4 L1Col;

uniform float bColBleed;
uniform float bAO;
uniform float bShad;

const float PI = 3.14159265;
const float FAR = 1.0e5;
// Radius of the two round lights: sets how quickly the penumbrae widen.
const float LIGHT_RADIUS = 1.5;
// The lights are far away compared with the scene; they deliver this much
// irradiance per unit of colour.
const float LIGHT_GAIN = 1.5;
const float SKY_GAIN = 1.2;
// Bounced light is exaggerated a little so the colours carry over visibly.
const float BLEED_GAIN = 2.0;
// The analytic occlusion is exact, but reads weak next to the direct light;
// it is strengthened so the contact shading carries.
const float AO_GAIN = 1.8;

// Object ids.
const float ID_SKY = -1.0;
const float ID_FLOOR = 0.0;
const float ID_S0 = 1.0;
const float ID_S1 = 2.0;
const float ID_S2 = 3.0;
const float ID_C0 = 4.0;
const float ID_C1 = 5.0;

// Material colours are given for the display; squaring is close enough to
// the display curve and much cheaper than pow on a software rasterizer.
vec3 toLinear(vec3 c)
{
	return c * c;
}

// --- intersections (rd normalised) ----------------------------------------

float iSphere(vec3 ro, vec3 rd, vec3 c, float r)
{
	vec3 oc = ro - c;
	float b = dot(oc, rd);
	float h = b * b - dot(oc, oc) + r * r;
	if(h < 0.0)
		return -1.0;
	return -b - sqrt(h);
}

// Axis-aligned box around c with half-size h.
float iBox(vec3 ro, vec3 rd, vec3 c, vec3 h)
{
	vec3 m = 1.0 / (rd + vec3(1.0e-9));
	vec3 o = ro - c;
	vec3 t1 = (-h - o) * m;
	vec3 t2 = (h - o) * m;
	vec3 tn = min(t1, t2);
	vec3 tf = max(t1, t2);
	float n = max(max(tn.x, tn.y), tn.z);
	float f = min(min(tf.x, tf.y), tf.z);
	if(n > f || f < 0.0)
		return -1.0;
	return n;
}

// Upright capped cylinder around c, radius r, half-height hh.
float iCylinder(vec3 ro, vec3 rd, vec3 c, float r, float hh)
{
	vec3 o = ro - c;
	float a = dot(rd.xz, rd.xz) + 1.0e-9;
	float b = dot(o.xz, rd.xz);
	float k = dot(o.xz, o.xz) - r * r;
	float h = b * b - a * k;
	if(h < 0.0)
		return -1.0;
	h = sqrt(h);
	float t = (-b - h) / a;
	float y = o.y + t * rd.y;
	if(abs(y) <= hh)
		return t;
	// The side is missed above or below: try the cap on that side.
	float cap = y < 0.0 ? -hh : hh;
	t = (cap - o.y) / (rd.y + 1.0e-9);
	if(abs(b + a * t) < h)
		return t;
	return -1.0;
}

// --- signed distances, for the penumbrae ----------------------------------

float sdBox(vec3 q, vec3 h)
{
	vec3 d = abs(q) - h;
	return min(max(d.x, max(d.y, d.z)), 0.0) + length(max(d, 0.0));
}

float sdCylinder(vec3 q, float r, float hh)
{
	vec2 d = vec2(length(q.xz) - r, abs(q.y) - hh);
	return min(max(d.x, d.y), 0.0) + length(max(d, 0.0));
}

// --- soft shadows -----------------------------------------------------------
// d is how far the shadow ray passes outside the object (negative through it)
// at distance t along the ray; the light's cone has radius cone * t there
// (cone: the light's radius over its distance).

float penumbra(float d, float t, float cone)
{
	float w = max(cone * t, 0.03);
	float s = clamp(0.5 + 0.5 * d / w, 0.0, 1.0);
	return s * s * (3.0 - 2.0 * s);
}

float shSphere(vec3 ro, vec3 rd, float cone, vec3 c, float r)
{
	vec3 oc = c - ro;
	float t = dot(oc, rd);
	if(t <= 0.0)
		return 1.0;
	float d = sqrt(max(dot(oc, oc) - t * t, 0.0)) - r;
	return penumbra(d, t, cone);
}

// For the cube and the drum the distance is taken where the ray passes the
// object's centre most closely; a ray that enters the object is in umbra.
float shBox(vec3 ro, vec3 rd, float cone, vec3 c, vec3 h)
{
	float t = dot(c - ro, rd);
	if(t <= 0.0)
		return 1.0;
	float d = sdBox(ro + rd * t - c, h);
	if(iBox(ro, rd, c, h) > 0.0)
		d = min(d, -0.5 * cone * t);
	return penumbra(d, t, cone);
}

float shCylinder(vec3 ro, vec3 rd, float cone, vec3 c, float r, float hh)
{
	float t = dot(c - ro, rd);
	if(t <= 0.0)
		return 1.0;
	float d = sdCylinder(ro + rd * t - c, r, hh);
	if(iCylinder(ro, rd, c, r, hh) > 0.0)
		d = min(d, -0.5 * cone * t);
	return penumbra(d, t, cone);
}

// --- form factors (cosine-weighted solid angle / pi) ----------------------

// A sphere seen from a point with normal n. Exact while the sphere is above
// the point's horizon; while the horizon cuts it, a smooth blend that meets
// the exact value and slope at both ends (good to 0.003 beyond 1.5 radii).
float ffSphere(vec3 p, vec3 n, vec3 c, float r)
{
	vec3 di = c - p;
	float l = length(di);
	float h = max(l / r, 1.0001);
	float x = dot(n, di) / r;
	float above = x / (h * h * h);
	float y = x + 1.0;
	float cut = y * y / (4.0 * h * h * h);
	return x >= 1.0 ? above : (x > -1.0 ? cut : 0.0);
}

// One edge a -> b (unit vectors from the shaded point) of a spherical
// polygon, as a vector: cross(a, b) scaled by angle / (2 pi sin(angle)). Its
// dot product with a normal is the edge's share of the form factor. The angle
// factor is a rational fit instead of acos.
vec3 edgeVec(vec3 a, vec3 b)
{
	float x = dot(a, b);
	float y = abs(x);
	float u = 0.8543985 + (0.4965155 + 0.0145206 * y) * y;
	float v = 3.4175940 + (4.1616724 + y) * y;
	float k = u / v;
	float f = x > 0.0 ? k : 0.5 * inversesqrt(max(1.0 - x * x, 1.0e-7)) - k;
	return cross(a, b) * f;
}

// Direction to a box corner, pulled up onto the horizon when it lies below
// it: a cheap stand-in for clipping the outline at the horizon.
vec3 corner(vec3 c, vec3 n)
{
	return normalize(c - n * min(dot(n, c), 0.0));
}

// The silhouette edges parallel to the first axis of this (cyclically
// permuted) frame: an edge lies on the silhouette when exactly one of its two
// faces looks towards the point, and runs along that face. Of the four such
// edges at most two qualify; they are picked without branches (sy and sz are
// the sides the point lies on, vy and vz whether those faces face it).
vec3 boxEdgePair(vec3 q, vec3 n, vec3 h)
{
	float sy = q.y < 0.0 ? -1.0 : 1.0;
	float sz = q.z < 0.0 ? -1.0 : 1.0;
	float vy = step(h.y, abs(q.y));
	float vz = step(h.z, abs(q.z));
	// First edge at (sy, -sz) when the y face is seen, else (sy, sz); second
	// at (-sy, sz) when the z face is seen, else (sy, sz).
	vec2 e1 = vec2(sy, vy > 0.0 ? -sz : sz);
	vec2 e2 = vec2(vz > 0.0 ? -sy : sy, sz);
	// Weight: +-1 along the visible face, 0 when neither or both faces are.
	float w1 = e1.x * e1.y * ((e1.y == sz ? vz : 0.0) - vy);
	float w2 = e2.x * e2.y * (vz - (e2.x == sy ? vy : 0.0));
	vec3 a1 = corner(vec3(-h.x, e1.x * h.y, e1.y * h.z) - q, n);
	vec3 b1 = corner(vec3(h.x, e1.x * h.y, e1.y * h.z) - q, n);
	vec3 a2 = corner(vec3(-h.x, e2.x * h.y, e2.y * h.z) - q, n);
	vec3 b2 = corner(vec3(h.x, e2.x * h.y, e2.y * h.z) - q, n);
	return w1 * edgeVec(a1, b1) + w2 * edgeVec(a2, b2);
}

// An axis-aligned box of half-size h seen from q (relative to the box centre)
// with normal n: the contour integral over its silhouette, at most six edges.
float ffBox(vec3 q, vec3 n, vec3 h)
{
	vec3 sum = boxEdgePair(q, n, h);
	sum += boxEdgePair(q.yzx, n.yzx, h.yzx).zxy;
	sum += boxEdgePair(q.zxy, n.zxy, h.zxy).yzx;
	return clamp(dot(n, sum), 0.0, 1.0);
}

// --- the scene ----------------------------------------------------------------

// The drum stands on the floor: its half-height is the height of its centre.
float drumHalfHeight()
{
	return max(C1C.y, 0.05);
}

void trace(vec3 ro, vec3 rd, out float tHit, out float id)
{
	tHit = FAR;
	id = ID_SKY;
	float t;
	if(rd.y < 0.0)
	{
		tHit = -ro.y / rd.y;
		id = ID_FLOOR;
	}
	t = iSphere(ro, rd, S0C, S0R);
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_S0; }
	t = iSphere(ro, rd, S1C, S1R);
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_S1; }
	t = iSphere(ro, rd, S2C, S2R);
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_S2; }
	t = iBox(ro, rd, C0C, vec3(C0R));
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_C0; }
	t = iCylinder(ro, rd, C1C, C1R, drumHalfHeight());
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_C1; }
}

vec3 normalAt(vec3 p, float id)
{
	if(id == ID_S0) return (p - S0C) / S0R;
	if(id == ID_S1) return (p - S1C) / S1R;
	if(id == ID_S2) return (p - S2C) / S2R;
	if(id == ID_C0)
	{
		vec3 q = (p - C0C) / C0R;
		vec3 a = abs(q);
		return normalize(step(a.yzx, a) * step(a.zxy, a) * sign(q) + vec3(0.0, 1.0e-6, 0.0));
	}
	if(id == ID_C1)
	{
		vec3 q = p - C1C;
		if(length(q.xz) < C1R * 0.999)
			return vec3(0.0, sign(q.y), 0.0);
		return normalize(vec3(q.x, 0.0, q.z));
	}
	return vec3(0.0, 1.0, 0.0);
}

vec3 albedoOf(float id)
{
	if(id == ID_S0) return toLinear(MCol1);
	if(id == ID_S1) return toLinear(MCol0);
	if(id == ID_S2) return toLinear(MCol2);
	if(id == ID_C0) return toLinear(MCol2);
	if(id == ID_C1) return toLinear(MCol2);
	return vec3(0.30, 0.29, 0.27);
}

float shadowTerm(vec3 p, vec3 l, float tl, float id)
{
	float cone = LIGHT_RADIUS / tl;
	float s = 1.0;
	if(id != ID_S0) s *= shSphere(p, l, cone, S0C, S0R);
	if(id != ID_S1) s *= shSphere(p, l, cone, S1C, S1R);
	if(id != ID_S2) s *= shSphere(p, l, cone, S2C, S2R);
	if(id != ID_C0) s *= shBox(p, l, cone, C0C, vec3(C0R));
	if(id != ID_C1) s *= shCylinder(p, l, cone, C1C, C1R, drumHalfHeight());
	return s;
}

// Direct light of one round light: returns the diffuse irradiance and adds
// the highlight to the specular sum.
vec3 directLight(vec3 p, vec3 n, vec3 rd, float id, vec3 lc, vec3 lcol, float shininess, float ks, inout vec3 highlight)
{
	vec3 l = lc - p;
	float tl = length(l);
	l /= tl;
	float ndl = dot(n, l);
	if(ndl <= 0.0)
		return vec3(0.0);
	float sh = 1.0;
#ifndef RAYCAST_ONLY
	if(bShad > 0.0)
		sh = mix(1.0, shadowTerm(p, l, tl, id), bShad);
#endif
	vec3 hv = normalize(l - rd);
	// Schlick's Fresnel term; the base is clamped because rounding can push
	// the dot product past 1, and pow of a negative number is undefined.
	float fb = clamp(1.0 - dot(hv, -rd), 0.0, 1.0);
	float fb2 = fb * fb;
	float fres = 0.04 + 0.96 * fb2 * fb2 * fb;
	highlight += lcol * (ks * fres * pow(max(dot(n, hv), 0.0), shininess) * (shininess + 8.0) / 8.0 * ndl * sh);
	return lcol * (ndl * sh);
}

// What an object sends towards p: its colour times the light falling on the
// side that faces p. The lights are far away, so their directions d0 and d1
// are taken once for the whole scene.
vec3 bounceFrom(vec3 c, vec3 p, vec3 alb, vec3 d0, vec3 d1, vec3 l0, vec3 l1, vec3 skyAmb)
{
	vec3 nq = normalize(p - c);
	return alb * (l0 * max(dot(nq, d0), 0.0) + l1 * max(dot(nq, d1), 0.0) + skyAmb * (0.5 + 0.5 * nq.y));
}

// Fades the form factor of a far object out smoothly instead of computing it.
float nearWeight(vec3 q, float size)
{
	return 1.0 - smoothstep(7.0 * size, 9.0 * size, length(q));
}

// Occlusion (sum of the form factors of the other objects) and the light
// they bounce towards p.
void occluders(vec3 p, vec3 n, float id, vec3 l0, vec3 l1, vec3 skyAmb, out float occ, out vec3 bleed)
{
	vec3 d0 = normalize(L0C - vec3(4.0, 1.0, 0.0));
	vec3 d1 = normalize(L1C - vec3(4.0, 1.0, 0.0));
	float f0 = id != ID_S0 ? ffSphere(p, n, S0C, S0R) : 0.0;
	float f1 = id != ID_S1 ? ffSphere(p, n, S1C, S1R) : 0.0;
	float f2 = id != ID_S2 ? ffSphere(p, n, S2C, S2R) : 0.0;
	vec3 q = p - C0C;
	float f3 = id != ID_C0 ? nearWeight(q, C0R) * ffBox(q, n, vec3(C0R)) : 0.0;
	// The drum is stood in for by a sphere of its radius on its axis, at the
	// height nearest to the point lifted along its normal; the factor makes
	// up for the corners of the drum's silhouette that the sphere lacks.
	float hh = drumHalfHeight();
	vec3 lift = p + n * C1R;
	vec3 axisPoint = vec3(C1C.x, C1C.y + clamp(lift.y - C1C.y, -hh, hh), C1C.z);
	float f4 = id != ID_C1 ? 1.2 * ffSphere(p, n, axisPoint, C1R) : 0.0;

	occ = f0 + f1 + f2 + f3 + f4;
	bleed = f0 * bounceFrom(S0C, p, toLinear(MCol1), d0, d1, l0, l1, skyAmb)
	      + f1 * bounceFrom(S1C, p, toLinear(MCol0), d0, d1, l0, l1, skyAmb)
	      + f2 * bounceFrom(S2C, p, toLinear(MCol2), d0, d1, l0, l1, skyAmb)
	      + f3 * bounceFrom(C0C, p, toLinear(MCol2), d0, d1, l0, l1, skyAmb)
	      + f4 * bounceFrom(C1C, p, toLinear(MCol2), d0, d1, l0, l1, skyAmb);
	// Light bounced off the floor reaches whatever faces downwards.
	vec3 floorAlb = vec3(0.30, 0.29, 0.27);
	bleed += 0.7 * (0.5 - 0.5 * n.y) * floorAlb * (l0 * max(d0.y, 0.0) + l1 * max(d1.y, 0.0) + skyAmb);
}

// Interleaved gradient noise: a dither pattern from arithmetic alone (sine
// of large arguments is not dependable on every implementation).
float hash(vec2 v)
{
	return fract(52.9829189 * fract(dot(v, vec2(0.06711056, 0.00583715))));
}

void main()
{
	vec3 ro = Eye;
	vec3 rd = normalize(vRay);

	vec3 l0 = L0Col.rgb * LIGHT_GAIN;
	vec3 l1 = L1Col.rgb * LIGHT_GAIN;
	// The sky follows the lights, so it fades and pulses with them.
	vec3 level = 0.5 * (L0Col.rgb + L1Col.rgb);
	vec3 skyAmb = SKY_GAIN * level * vec3(0.62, 0.75, 1.0);
	vec3 horizon = level * vec3(0.22, 0.24, 0.30);
	vec3 zenith = level * vec3(0.03, 0.04, 0.08);

	// Floor coordinates are taken for every pixel so that their screen-space
	// derivatives exist everywhere; the checker is filtered with them.
	vec2 fuv = (ro + rd * (-ro.y / min(rd.y, -1.0e-4))).xz * 0.5;
	vec2 fw = fwidth(fuv) + 1.0e-4;

	float t, id;
	trace(ro, rd, t, id);

	vec3 col = mix(horizon, zenith, sqrt(clamp(rd.y, 0.0, 1.0)));
	if(id != ID_SKY)
	{
		vec3 p = ro + rd * t;
		vec3 n = normalAt(p, id);
		vec3 alb = albedoOf(id);
		float shininess = 60.0;
		float ks = 0.6;
		if(id == ID_FLOOR)
		{
			vec2 i = 2.0 * (abs(fract((fuv - 0.5 * fw) * 0.5) - 0.5) - abs(fract((fuv + 0.5 * fw) * 0.5) - 0.5)) / fw;
			float checker = 0.5 - 0.5 * i.x * i.y;
			alb *= 1.0 - 0.13 * checker;
			shininess = 12.0;
			ks = 0.25;
		}
		p += n * 1.0e-3;

		vec3 highlight = vec3(0.0);
		vec3 diffuse = directLight(p, n, rd, id, L0C, l0, shininess, ks, highlight)
		             + directLight(p, n, rd, id, L1C, l1, shininess, ks, highlight);

		float skyVis = 0.5 + 0.5 * n.y;
		vec3 ambient = skyAmb * skyVis;
#ifndef RAYCAST_ONLY
		if(bAO > 0.0 || bColBleed > 0.0)
		{
			float occ;
			vec3 bleed;
			occluders(p, n, id, l0, l1, skyAmb, occ, bleed);
			ambient = skyAmb * max(skyVis - (bAO * AO_GAIN) * occ, 0.0) + (bColBleed * BLEED_GAIN) * bleed;
		}
#endif
		col = alb * (diffuse + ambient) + highlight;
		// Distance haze into the horizon colour.
		col = mix(horizon, col, exp(-0.012 * t));
	}

	// Exposure, then display gamma.
	col = vec3(1.0) - exp(-1.1 * max(col, vec3(0.0)));
	col = pow(col, vec3(1.0 / 2.2));

	// Vignette in units of the screen height, and a little dither against
	// banding in the dark gradients.
	vec2 sc = (gl_FragCoord.xy - 0.5 * dUVRcp) * dUV.y;
	col *= 1.0 - 0.35 * dot(sc, sc);
	col += (hash(gl_FragCoord.xy) - 0.5) / 255.0;

	gl_FragColor = vec4(col, 1.0);
}
