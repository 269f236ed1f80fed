#version 120
// Still life of three spheres, a cube (C0) and a drum-shaped cylinder (C1) on
// an endless floor, ray-traced per pixel. Everything that usually needs many
// rays is computed in closed form instead, so the picture is noise-free:
//  - ambient occlusion: the cosine-weighted solid angle (form factor) of each
//    object: exact for a sphere above the horizon, and spheres standing in
//    for the cube and the drum; where objects meet, the occlusion also takes
//    part of the direct light (contact shading);
//  - soft shadows: the distance by which the shadow ray misses an object,
//    compared with the width of the penumbra cone of a round light there;
//  - colour bleeding: the same form factors times the light each object
//    reflects towards the shaded point, fading faster than the form factor,
//    in place of the sky the object hides; plus the light bounced off the
//    floor.
// bAO, bShad and bColBleed weigh the three terms; with all three at zero the
// shader is a plain ray caster with direct light and a flat sky ambient.
// Defining RAYCAST_ONLY leaves the three terms out of the program (used to
// measure what they cost).
// A software rasterizer runs every instruction for every pixel, whatever the
// branches and the weights say, so the cost is the length of the program:
// shared values are computed once, and divisions, logarithms and powers are
// avoided where a few multiplications give the same result.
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
// Bounced light is exaggerated so the colours carry over visibly (it also
// fades faster than the form factor, see occluders).
const float BLEED_GAIN = 6.0;
// The broad, weak light bounced off the floor onto whatever faces down.
const float FLOOR_BOUNCE_GAIN = 1.4;
// The white objects' bounce adds no colour, only brightness that would fill
// the contact shading under them.
const float WHITE_BOUNCE = 0.3;
// The floor's light on an object's underside is a second bounce: weak.
const float UNDERSIDE = 0.3;
// How much of the sky behind an object the bounced light replaces.
const float SKY_HIDDEN = 0.8;
// The analytic occlusion is exact, but reads weak next to the direct light;
// it is strengthened so the contact shading carries.
const float AO_GAIN = 1.8;
// The most direct light the contact shading takes away.
const float CONTACT_DEPTH = 0.7;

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

// Display gamma (power 1 / 2.2) of a value in 0..1 from three square roots:
// a fit good to 0.4 / 255 over the whole range (the dither is larger), and
// much cheaper than pow on a software rasterizer.
vec3 toDisplay(vec3 y)
{
	vec3 s1 = sqrt(y);
	vec3 s2 = sqrt(s1);
	vec3 s3 = sqrt(s2);
	return 0.8107417 * s1 + 0.2584052 * s2 - 0.0676676 * s3;
}

// --- intersections (rd normalised; invRd its reciprocal, 1 / (rd + 1e-9)) ---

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
float iBox(vec3 ro, vec3 invRd, vec3 c, vec3 h)
{
	// The slabs' entry and exit distances lie symmetrically around where the
	// ray passes each centre plane.
	vec3 mid = (c - ro) * invRd;
	vec3 reach = h * abs(invRd);
	vec3 tn = mid - reach;
	vec3 tf = mid + reach;
	float n = max(max(tn.x, tn.y), tn.z);
	float f = min(min(tf.x, tf.y), tf.z);
	if(n > f || f < 0.0)
		return -1.0;
	return n;
}

// Upright capped cylinder around c, radius r, half-height hh.
float iCylinder(vec3 ro, vec3 rd, vec3 invRd, vec3 c, float r, float hh)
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
	t = (cap - o.y) * invRd.y;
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
float shBox(vec3 ro, vec3 rd, vec3 invRd, float cone, vec3 c, vec3 h)
{
	float t = dot(c - ro, rd);
	if(t <= 0.0)
		return 1.0;
	float d = sdBox(ro + rd * t - c, h);
	if(iBox(ro, invRd, c, h) > 0.0)
		d = min(d, -0.5 * cone * t);
	return penumbra(d, t, cone);
}

float shCylinder(vec3 ro, vec3 rd, vec3 invRd, float cone, vec3 c, float r, float hh)
{
	float t = dot(c - ro, rd);
	if(t <= 0.0)
		return 1.0;
	float d = sdCylinder(ro + rd * t - c, r, hh);
	if(iCylinder(ro, rd, invRd, c, r, hh) > 0.0)
		d = min(d, -0.5 * cone * t);
	return penumbra(d, t, cone);
}

// --- form factors (cosine-weighted solid angle / pi) ----------------------

// A sphere of radius r seen from a point with normal n; di runs from the
// point to the centre and il is the reciprocal of its length. Exact while the
// sphere is above the point's horizon; while the horizon cuts it, a smooth
// blend that meets the exact value and slope at both ends (good to 0.003
// beyond 1.5 radii). In terms of s, the sine of the sphere's angular radius,
// and c, the cosine of the angle between n and the centre, it needs no
// division.
float ffSphere(vec3 n, vec3 di, float il, float r)
{
	float s = min(r * il, 0.9999);
	float c = dot(n, di) * il;
	float cs = c + s;
	return c >= s ? c * s * s : (c > -s ? 0.25 * cs * cs * s : 0.0);
}

// --- the scene ----------------------------------------------------------------

// The drum stands on the floor: its half-height is the height of its centre.
float drumHalfHeight()
{
	return max(C1C.y, 0.05);
}

// The nearest hit along the ray; for a sphere also its centre and radius,
// which give the normal without asking again which sphere it was.
void trace(vec3 ro, vec3 rd, float floorT, out float tHit, out float id, out vec3 sc, out float sr)
{
	vec3 invRd = 1.0 / (rd + vec3(1.0e-9));
	tHit = FAR;
	id = ID_SKY;
	sc = S0C;
	sr = S0R;
	float t;
	if(rd.y < 0.0)
	{
		tHit = floorT;
		id = ID_FLOOR;
	}
	t = iSphere(ro, rd, S0C, S0R);
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_S0; }
	t = iSphere(ro, rd, S1C, S1R);
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_S1; sc = S1C; sr = S1R; }
	t = iSphere(ro, rd, S2C, S2R);
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_S2; sc = S2C; sr = S2R; }
	t = iBox(ro, invRd, C0C, vec3(C0R));
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_C0; }
	t = iCylinder(ro, rd, invRd, C1C, C1R, drumHalfHeight());
	if(t > 0.0 && t < tHit) { tHit = t; id = ID_C1; }
}

vec3 normalAt(vec3 p, float id, vec3 sc, float sr)
{
	vec3 sphereN = (p - sc) * (1.0 / sr);
	// The cube's face is the axis of the largest coordinate (one of them on an
	// edge, so the normal stays a unit vector).
	vec3 q = p - C0C;
	vec3 a = abs(q);
	vec3 cubeN = a.x >= max(a.y, a.z) ? vec3(sign(q.x), 0.0, 0.0) : (a.y >= a.z ? vec3(0.0, sign(q.y), 0.0) : vec3(0.0, 0.0, sign(q.z)));
	// The drum: a cap inside its rim, else the side, where the distance from
	// the axis is the radius.
	vec3 qd = p - C1C;
	float rim = 0.999 * C1R;
	vec3 drumN = dot(qd.xz, qd.xz) < rim * rim ? vec3(0.0, sign(qd.y), 0.0) : vec3(qd.x, 0.0, qd.z) * (1.0 / C1R);
	return id == ID_C1 ? drumN : (id == ID_C0 ? cubeN : (id >= ID_S0 ? sphereN : vec3(0.0, 1.0, 0.0)));
}

const vec3 FLOOR_ALBEDO = vec3(0.30, 0.29, 0.27);

vec3 albedoOf(float id)
{
	if(id == ID_S0) return toLinear(MCol1);
	if(id == ID_S1) return toLinear(MCol0);
	if(id >= ID_S2) return toLinear(MCol2);
	return FLOOR_ALBEDO;
}

float shadowTerm(vec3 p, vec3 l, float cone, float id)
{
	vec3 invL = 1.0 / (l + vec3(1.0e-9));
	float s = 1.0;
	if(id != ID_S0) s *= shSphere(p, l, cone, S0C, S0R);
	if(id != ID_S1) s *= shSphere(p, l, cone, S1C, S1R);
	if(id != ID_S2) s *= shSphere(p, l, cone, S2C, S2R);
	if(id != ID_C0) s *= shBox(p, l, invL, cone, C0C, vec3(C0R));
	if(id != ID_C1) s *= shCylinder(p, l, invL, cone, C1C, C1R, drumHalfHeight());
	return s;
}

// The highlight's power of the cosine: 12 on the floor, 60 elsewhere, by
// repeated squaring, which gives pow's result for a handful of
// multiplications (pow is a logarithm and an exponential on a software
// rasterizer).
float highlightPower(float x, bool onFloor)
{
	float x2 = x * x;
	float x4 = x2 * x2;
	float x12 = x4 * x4 * x4;
	float x24 = x12 * x12;
	return onFloor ? x12 : x24 * x24 * x12;
}

// Direct light of one round light: returns the diffuse irradiance, adds the
// highlight to the specular sum and gives the direction towards the light.
// specScale is the material's specular strength times the normalisation of
// its highlight power, (power + 8) / 8.
vec3 directLight(vec3 p, vec3 n, vec3 rd, float id, bool onFloor, float specScale, vec3 lc, vec3 lcol, inout vec3 highlight, out vec3 l)
{
	l = lc - p;
	float il = inversesqrt(dot(l, l));
	l *= il;
	float ndl = dot(n, l);
	float sh = 1.0;
#ifndef RAYCAST_ONLY
	if(bShad > 0.0)
		sh = mix(1.0, shadowTerm(p, l, LIGHT_RADIUS * il, id), bShad);
#endif
	// The half vector stays unnormalised: its length is divided out of the
	// two cosines taken with it.
	vec3 hl = l - rd;
	float ih = inversesqrt(dot(hl, hl));
	// Schlick's Fresnel term; the base is clamped because rounding can push
	// the cosine past 1.
	float fb = clamp(1.0 + dot(hl, rd) * ih, 0.0, 1.0);
	float fb2 = fb * fb;
	float fres = 0.04 + 0.96 * fb2 * fb2 * fb;
	float lit = ndl > 0.0 ? ndl * sh : 0.0;
	highlight += lcol * (specScale * fres * highlightPower(max(dot(n, hl) * ih, 0.0), onFloor) * lit);
	return lcol * lit;
}

// What an object sends towards p is its colour times the light falling on
// the part of it that p sees, a cap around nq (the direction from its centre
// towards p; di runs from p to the centre and il is the reciprocal of its
// length). Light that meets the cap at a slant still partly reaches p, so
// the falloff with the angle is wrapped; the floor lights the undersides.
// The weights of the two lights, the sky and the floor light are returned
// scaled by f, so that objects of one colour can be summed before any colour
// is applied.
vec4 bounceWeights(vec3 di, float il, vec3 d0, vec3 d1, float f)
{
	// nq is -di * il; the sign and the scale are folded into the constants.
	float h = -0.5 * il;
	vec2 w = clamp(0.5 + h * vec2(dot(di, d0), dot(di, d1)), 0.0, 1.0);
	float up = 0.5 + h * di.y;
	return f * vec4(w * w, up, UNDERSIDE * (1.0 - up));
}

// Occlusion (sum of the form factors of the other objects) and the light
// they bounce towards p. The cube and the drum are stood in for by spheres:
// the cube by one around its centre, 1.2 times its half-size, whose form
// factor meets the cube's next to a face (a half) and at a corner (a
// quarter) and falls off faster, which keeps the darkening close to the
// contact; the drum by a sphere of its radius on its axis, at the height
// nearest to the point lifted along its normal, with a factor for the corners
// of its outline that the sphere lacks.
void occluders(vec3 p, vec3 n, float id, vec3 l0, vec3 d0, vec3 l1, vec3 d1, vec3 skyAmb, out float occ, out vec3 bleed)
{
	vec3 floorUp = FLOOR_ALBEDO * (l0 * max(d0.y, 0.0) + l1 * max(d1.y, 0.0) + skyAmb);

	vec3 di0 = S0C - p;
	float il0 = inversesqrt(dot(di0, di0));
	float f0 = id != ID_S0 ? ffSphere(n, di0, il0, S0R) : 0.0;
	vec3 di1 = S1C - p;
	float il1 = inversesqrt(dot(di1, di1));
	float f1 = id != ID_S1 ? ffSphere(n, di1, il1, S1R) : 0.0;
	vec3 di2 = S2C - p;
	float il2 = inversesqrt(dot(di2, di2));
	float f2 = id != ID_S2 ? ffSphere(n, di2, il2, S2R) : 0.0;
	vec3 di3 = C0C - p;
	float il3 = inversesqrt(dot(di3, di3));
	float f3 = id != ID_C0 ? ffSphere(n, di3, il3, 1.2 * C0R) : 0.0;
	float hh = drumHalfHeight();
	float lift = p.y + n.y * C1R;
	vec3 di4 = vec3(C1C.x, C1C.y + clamp(lift - C1C.y, -hh, hh), C1C.z) - p;
	float il4 = inversesqrt(dot(di4, di4));
	float f4 = id != ID_C1 ? 1.2 * ffSphere(n, di4, il4, C1R) : 0.0;

	occ = f0 + f1 + f2 + f3 + f4;
	// Bounced light is made to fade faster than the form factor, with the
	// apparent size of its source, so it shows next to an object and leaves
	// surfaces further away their own colour.
	f0 *= S0R * il0;
	f1 *= S1R * il1;
	f2 *= S2R * il2;
	f3 *= C0R * il3;
	f4 *= C1R * il4;
	vec4 red = bounceWeights(di0, il0, d0, d1, f0);
	vec4 cyan = bounceWeights(di1, il1, d0, d1, f1);
	vec4 white = WHITE_BOUNCE * (bounceWeights(di2, il2, d0, d1, f2)
	           + bounceWeights(di3, il3, d0, d1, f3)
	           + bounceWeights(di4, il4, d0, d1, f4));
	vec3 albRed = toLinear(MCol1);
	vec3 albCyan = toLinear(MCol0);
	vec3 albWhite = toLinear(MCol2);
	bleed = l0 * (albRed * red.x + albCyan * cyan.x + albWhite * white.x)
	      + l1 * (albRed * red.y + albCyan * cyan.y + albWhite * white.y)
	      + skyAmb * (albRed * red.z + albCyan * cyan.z + albWhite * white.z)
	      + floorUp * (albRed * red.w + albCyan * cyan.w + albWhite * white.w);
	// Light bounced off the floor reaches whatever faces downwards.
	bleed += (FLOOR_BOUNCE_GAIN / BLEED_GAIN) * (0.5 - 0.5 * n.y) * floorUp;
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
	// derivatives exist everywhere; the checker is filtered with them. The
	// same distance is the floor's hit.
	float floorT = -ro.y / min(rd.y, -1.0e-4);
	vec2 fuv = (ro + rd * floorT).xz * 0.5;
	vec2 fw = fwidth(fuv) + 1.0e-4;

	float t, id, sr;
	vec3 sc;
	trace(ro, rd, floorT, t, id, sc, sr);

	vec3 col = mix(horizon, zenith, sqrt(clamp(rd.y, 0.0, 1.0)));
	if(id != ID_SKY)
	{
		vec3 p = ro + rd * t;
		vec3 n = normalAt(p, id, sc, sr);
		vec3 alb = albedoOf(id);
		// Highlights: strength 0.6 and power 60 on the objects, 0.25 and 12 on
		// the floor.
		bool onFloor = id == ID_FLOOR;
		float specScale = onFloor ? 0.25 * (12.0 + 8.0) / 8.0 : 0.6 * (60.0 + 8.0) / 8.0;
		if(onFloor)
		{
			vec2 i = 2.0 * (abs(fract((fuv - 0.5 * fw) * 0.5) - 0.5) - abs(fract((fuv + 0.5 * fw) * 0.5) - 0.5)) / fw;
			float checker = 0.5 - 0.5 * i.x * i.y;
			alb *= 1.0 - 0.13 * checker;
		}
		p += n * 1.0e-3;

		vec3 highlight = vec3(0.0);
		vec3 d0, d1;
		vec3 diffuse = directLight(p, n, rd, id, onFloor, specScale, L0C, l0, highlight, d0)
		             + directLight(p, n, rd, id, onFloor, specScale, L1C, l1, highlight, d1);

		float skyVis = 0.5 + 0.5 * n.y;
		vec3 ambient = skyAmb * skyVis;
#ifndef RAYCAST_ONLY
		if(bAO > 0.0 || bColBleed > 0.0)
		{
			float occ;
			vec3 bleed;
			occluders(p, n, id, l0, d0, l1, d1, skyAmb, occ, bleed);
			// The light an object bounces stands in for the sky it hides.
			float hidden = (bAO * AO_GAIN + bColBleed * SKY_HIDDEN) * occ;
			// Where objects meet, the occlusion also takes part of the direct
			// and of the bounced light (what really reaches such a crease
			// comes in at a grazing angle, so it is weaker than the plain
			// cosine says). The ramp starts above what open floor sees.
			float contact = 1.0 - (bAO * CONTACT_DEPTH) * smoothstep(0.03, 0.6, occ);
			ambient = skyAmb * max(skyVis - hidden, 0.0) + (bColBleed * BLEED_GAIN * contact) * bleed;
			diffuse *= contact;
		}
#endif
		col = alb * (diffuse + ambient) + highlight;
		// Distance haze into the horizon colour.
		col = mix(horizon, col, exp(-0.012 * t));
	}

	// Exposure, then display gamma.
	col = vec3(1.0) - exp(-1.1 * max(col, vec3(0.0)));
	col = toDisplay(col);

	// Vignette in units of the screen height, and a little dither against
	// banding in the dark gradients.
	vec2 sc2 = (gl_FragCoord.xy - 0.5 * dUVRcp) * dUV.y;
	col *= 1.0 - 0.35 * dot(sc2, sc2);
	col += (hash(gl_FragCoord.xy) - 0.5) / 255.0;

	gl_FragColor = vec4(col, 1.0);
}
