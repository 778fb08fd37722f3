// The first sample track: a closed circuit of about 665 metres (one unit is
// a metre) of straights, curves of radii from 20 to 70 metres, a chicane and
// a rise of 5 metres over the back straight. The road is 10 metres of
// asphalt with a 1.2 metre shoulder at each side, kerbs along the curves;
// grass verges run out to a barrier 10.5 metres from the centre line, an
// embankment falls from the barrier to the ground, and flat ground fills
// the infield and 60 metres round the outside, running on under the track.
//
// The centre line turns clockwise seen from above (right turns); the
// infield lies on the right of the direction of travel. Side offsets are
// measured along the unit vector (-dz, 0, dx) of a direction (dx, dy, dz):
// the right-hand side is positive.
//
// Everything is computed the same way every run.
#pragma once

#include <cstdint>

#include "tools/builder/worldbuild.h"

// Texture names of the track's materials (and the rows of its surface
// table), and the dictionary's map picture with its mask.
#define ktTEXTUREROAD "road"
#define ktTEXTUREKERB "kerb"
#define ktTEXTUREGRASS "grass"
#define ktTEXTUREBARRIER "barrier"
#define ktTEXTURESKY "sky"
#define ktTEXTUREMAP "map"
#define ktTEXTUREMAPMASK "mapm"
#define ktTEXTURESKID "skid"  // the tyre marks' atlas
#define ktTEXTURESKIDMASK "skidm"

// Cross-section offsets from the centre line.
constexpr float ktROADHALFWIDTH = 5.0f;     // asphalt with its edge lines
constexpr float ktSHOULDER = 6.2f;          // end of the shoulder or kerb
constexpr float ktBARRIER = 10.5f;          // the road side of the barrier
constexpr float ktBARRIERTHICKNESS = 0.4f;
constexpr float ktBARRIERHEIGHT = 1.0f;     // above the road
constexpr float ktROADBASE = 0.25f;         // road height on the flat
constexpr float ktGROUNDLEVEL = -0.6f;      // height of the ground beyond the embankments

// One gate of the waypoint ring, with the values of the track's waypoint
// table.
struct KtWaypointDesc {
    BaVector position;   // on the road's centre line, at the road's height
    BaVector direction;  // unit direction of travel
    float speed;         // for the computer riders, in wheel turns (radians) per second
    float leftRoad, rightRoad;
    float leftBarrier, rightBarrier;
    float leftGuide, rightGuide;
    float raceLine;
    float lighting;
};

struct KtSampleTrackData;

struct KtSampleTrack {
    KtMesh mesh;  // materials: road, kerb, grass, barrier (in that order)
    const KtWaypointDesc* waypoints;
    int32_t numWaypoints;
    float length;  // of the centre line
    KtSampleTrackData* data;
};

enum {
    ktMATERIALROAD = 0,
    ktMATERIALKERB = 1,
    ktMATERIALGRASS = 2,
    ktMATERIALBARRIER = 3,
};

// The track's mesh and waypoints. Null when memory runs out.
KtSampleTrack* KtSampleTrackCreate();
void KtSampleTrackDestroy(KtSampleTrack* track);

// The centre line at distance s (any value; it wraps) from the start of the
// first straight: position at road height and unit direction.
void KtSampleTrackCentre(const KtSampleTrack* track, float s, BaVector* position, BaVector* direction);

// The directional light the vertices are pre-lit with (towards the light)
// and which the track's table gives to the race.
constexpr float ktLIGHTDIRECTION[3] = {-0.24f, 0.91f, 0.33f};
