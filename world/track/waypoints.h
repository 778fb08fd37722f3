// Waypoints: the track's racing line, a closed ring of gates. Each gate
// has a position, a unit direction of travel, side offsets of the road,
// barriers, guide lane and racing line, the vertical planes of the road and
// barrier edges from the previous gate, checkpoint data and the slice of
// the track's visibility table seen from its stretch.
//
// Side offsets are measured along the side axis s = unit (-dz, 0, dx) of
// the gate direction (dx, dy, dz); inside the road means
// left road < offset < right road. An edge plane is oriented so that the
// inside gives a positive point . normal - distance.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaPool;
struct BaWorldSector;
struct ZrTrackDesc;

enum ZrWaypointFlag : uint8_t {
    zrWAYPOINTCHECKPOINT = 0x01,
    zrWAYPOINTSTART = 0x02,  // the start and finish gate: the first waypoint only
    zrWAYPOINTLIGHTS = 0x04,
    zrWAYPOINTTRAILSOFF = 0x08,
};

// Waypoints per block of a list's pool.
constexpr uint32_t zrWAYPOINTPOOLBLOCK = 30;
// The time allowance of the first waypoint until a checkpoint row sets it.
constexpr int32_t zrWAYPOINTFIRSTCHECKTIME = 30;

struct ZrPlane {
    BaVector normal;
    float distance;
};

struct ZrWaypoint {
    uint8_t flags;  // ZrWaypointFlag
    uint16_t id;    // row of the waypoint in table "waypoint"
    int32_t checkpointTime;  // seconds
    ZrWaypoint* nextCheckpoint;  // the first checkpoint after this one in ring order
    ZrWaypoint* next;  // the direction of the race
    ZrWaypoint* prev;
    BaWorldSector** visibleSectors;  // ascending sector addresses; null when none
    int32_t numVisibleSectors;
    float leftRoad, rightRoad;
    float leftBarrier, rightBarrier;
    float leftGuide, rightGuide;
    float raceLine;
    ZrPlane leftRoadPlane, rightRoadPlane;
    ZrPlane leftBarrierPlane, rightBarrierPlane;
    float lighting;
    BaVector position;   // the gate
    BaVector direction;  // unit direction of travel
    uint32_t speed;      // the table's speed word, as it stands
    float gateDistance;  // position . direction
};

struct ZrWaypointList {
    int32_t count;
    BaPool* pool;
    ZrWaypoint* first;  // the start and finish gate
};

// The list with its first waypoint: a ring of itself, flags checkpoint and
// start, checkpoint time 30. Null when memory runs out.
ZrWaypointList* ZrWaypointListCreate();
// Frees every waypoint and the list. Nothing for null.
void ZrWaypointListDestroy(ZrWaypointList* list);

// A new waypoint (flags 0, time 0, no slice) linked right after `after`,
// or at the end of the ring (before the first) when after is null. Null
// when memory runs out or the ring holds as many waypoints as a 16-bit id
// can number.
ZrWaypoint* ZrWaypointCreate(ZrWaypointList* list, ZrWaypoint* after);

// Stores the gate (only gate 0 exists) and its plane distance.
void ZrWaypointSetGate(ZrWaypoint* waypoint, int32_t gate, const BaVector* position, const BaVector* direction,
                       uint32_t speed);

// Each waypoint's next checkpoint: the nearest checkpoint strictly after it
// in ring order; the last checkpoint's is the first waypoint.
void ZrWaypointListLinkCheckpoints(ZrWaypointList* list);
// The four edge planes of every waypoint, from its predecessor's gate to
// its own.
void ZrWaypointListComputePlanes(ZrWaypointList* list);

// point . direction - gate distance: positive beyond the gate.
float ZrWaypointDistance(const ZrWaypoint* waypoint, const BaVector* point);

// The first waypoint from the first along the ring whose stretch holds the
// point: strictly inside both road planes, not beyond its own gate and not
// before its predecessor's. Null when none does.
ZrWaypoint* ZrWaypointListFindSegment(ZrWaypointList* list, const BaVector* point);
// The waypoint whose gate is nearest the point (the first of equals).
ZrWaypoint* ZrWaypointListFindNearest(ZrWaypointList* list, const BaVector* point);
// The first waypoint along the ring with the id, or null.
ZrWaypoint* ZrWaypointListFindById(ZrWaypointList* list, int32_t id);

// The side axis of a direction: unit (-dz, 0, dx); (0, 0, 0) for a
// direction without horizontal part.
BaVector ZrWaypointSideAxis(const BaVector* direction);

// Reads the track's visibility table "pvs" (columns "waypoint" and
// "sector", integers) into slices of the track's waypoints, numbering the
// world's sectors in the order of BaWorldForAllSectors. 1; 0 when the table
// or a column is missing, a row names a sector or waypoint that does not
// exist, or memory runs out (nothing is then kept). Every sector's
// visibility word is 0 afterwards.
int ZrTrackDescPvsRead(ZrTrackDesc* track);
// Frees the visibility table and empties every slice.
void ZrTrackDescPvsFree(ZrTrackDesc* track);
