/*
 * Keeps a track's waypoints in a circular doubly linked list and derives from it the data for
 * lookups by position. ZrWaypointListCreate puts in a first node, so walks can start there and
 * stop on returning to it. Gates must be set before ZrWaypointListComputePlanes, and both before
 * ZrWaypointListFindSegment, which reads only stored planes and gate distances. Checkpoint links
 * likewise need a new pass after the ring or its flags change. The visibility reader fills one
 * array held by the track, and waypoints merely point into it.
 */
#include "world/track/waypoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/database/database.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"
#include "world/track/trackdesc.h"

namespace {

float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

BaVector unitOrZero(BaVector v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

void clearSlice(ZrWaypoint* w) {
    w->visibleSectors = nullptr;
    w->numVisibleSectors = 0;
}

// The edge plane from A (offset a of P) to B (offset b of W).
ZrPlane edgePlane(const ZrWaypoint* p, const BaVector& sp, float a, const ZrWaypoint* w, const BaVector& sw,
                  float b) {
    const BaVector pa{p->position.x + sp.x * a, p->position.y + sp.y * a, p->position.z + sp.z * a};
    const BaVector pb{w->position.x + sw.x * b, w->position.y + sw.y * b, w->position.z + sw.z * b};
    const BaVector e{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z};
    ZrPlane plane;
    // The edge turned a quarter turn in x/z, so the plane is vertical and ignores height. If both
    // ends coincide in x/z, normal and distance are zero, and ZrWaypointListFindSegment rejects
    // every point since it wants values above zero.
    plane.normal = unitOrZero({-e.z, 0.0f, e.x});
    plane.distance = dot(plane.normal, pb);
    return plane;
}

ZrPlane negated(const ZrPlane& p) { return {{-p.normal.x, -p.normal.y, -p.normal.z}, -p.distance}; }

float planeValue(const ZrPlane& p, const BaVector& point) { return dot(point, p.normal) - p.distance; }

}  // namespace

ZrWaypointList* ZrWaypointListCreate() {
    auto* list = static_cast<ZrWaypointList*>(BaMemoryAllocateZeroed(1, sizeof(ZrWaypointList)));
    if (!list) return nullptr;
    list->pool = BaPoolCreate(sizeof(ZrWaypoint), zrWAYPOINTPOOLBLOCK);
    ZrWaypoint* first = list->pool ? static_cast<ZrWaypoint*>(BaPoolAlloc(list->pool)) : nullptr;
    if (!first) {
        if (list->pool) BaPoolDestroy(list->pool);
        BaMemoryFree(list);
        return nullptr;
    }
    std::memset(static_cast<void*>(first), 0, sizeof *first);
    first->flags = zrWAYPOINTCHECKPOINT | zrWAYPOINTSTART;
    first->checkpointTime = zrWAYPOINTFIRSTCHECKTIME;
    first->next = first->prev = first;
    first->nextCheckpoint = first;
    list->first = first;
    list->count = 1;
    return list;
}

void ZrWaypointListDestroy(ZrWaypointList* list) {
    if (!list) return;
    if (list->pool) BaPoolDestroy(list->pool);
    BaMemoryFree(list);
}

ZrWaypoint* ZrWaypointCreate(ZrWaypointList* list, ZrWaypoint* after) {
    // The last insert is accepted at count 65535, so a list holds at most 65536 waypoints, the
    // first included.
    if (!list || list->count > 0xFFFF) return nullptr;
    auto* w = static_cast<ZrWaypoint*>(BaPoolAlloc(list->pool));
    if (!w) return nullptr;
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    // The node before the first is the tail, so a null position appends.
    if (!after) after = list->first->prev;
    w->prev = after;
    w->next = after->next;
    // Must precede the next line: once after->next is w, this would set w's own prev to itself.
    after->next->prev = w;
    after->next = w;
    w->nextCheckpoint = w;
    ++list->count;
    return w;
}

void ZrWaypointSetGate(ZrWaypoint* waypoint, int32_t gate, const BaVector* position, const BaVector* direction,
                       uint32_t speed) {
    if (!waypoint || gate != 0 || !position || !direction) return;
    waypoint->position = *position;
    waypoint->direction = *direction;
    waypoint->speed = speed;
    // Cached so that ZrWaypointDistance needs one dot product; writing position or direction
    // elsewhere leaves it stale.
    waypoint->gateDistance = dot(*position, *direction);
}

void ZrWaypointListLinkCheckpoints(ZrWaypointList* list) {
    if (!list) return;
    // Walking backwards, c holds the nearest checkpoint ahead. It is stored before the flag is
    // tested, so a checkpoint links past itself: in a ring F, A, B, C with F first and B flagged,
    // C and B get F, while A and F get B.
    ZrWaypoint* c = list->first;
    for (ZrWaypoint* w = list->first->prev; w != list->first; w = w->prev) {
        w->nextCheckpoint = c;
        if (w->flags & zrWAYPOINTCHECKPOINT) c = w;
    }
    list->first->nextCheckpoint = c;
}

BaVector ZrWaypointSideAxis(const BaVector* direction) { return unitOrZero({-direction->z, 0.0f, direction->x}); }

void ZrWaypointListComputePlanes(ZrWaypointList* list) {
    if (!list) return;
    ZrWaypoint* w = list->first;
    do {
        // The planes on w bound the stretch from its predecessor to w; those of the first waypoint
        // close the ring from the last.
        const ZrWaypoint* p = w->prev;
        const BaVector sw = ZrWaypointSideAxis(&w->direction);
        const BaVector sp = ZrWaypointSideAxis(&p->direction);
        w->leftRoadPlane = edgePlane(p, sp, p->leftRoad, w, sw, w->leftRoad);
        w->leftBarrierPlane = edgePlane(p, sp, p->leftBarrier, w, sw, w->leftBarrier);
        // Negated so that between the edges both values are positive. On a road along +z with left
        // offset -5 and right offset 5, the edges lie at x 5 and x -5, and a point at x 2 scores 3
        // and 7.
        w->rightRoadPlane = negated(edgePlane(p, sp, p->rightRoad, w, sw, w->rightRoad));
        w->rightBarrierPlane = negated(edgePlane(p, sp, p->rightBarrier, w, sw, w->rightBarrier));
        w = w->next;
    } while (w != list->first);
}

float ZrWaypointDistance(const ZrWaypoint* waypoint, const BaVector* point) {
    return dot(*point, waypoint->direction) - waypoint->gateDistance;
}

ZrWaypoint* ZrWaypointListFindSegment(ZrWaypointList* list, const BaVector* point) {
    if (!list || !point) return nullptr;
    ZrWaypoint* w = list->first;
    do {
        // The gate tests include zero while the edge tests don't, so a point exactly on a shared
        // gate can fit two segments, and the one met first wins.
        if (planeValue(w->leftRoadPlane, *point) > 0.0f && planeValue(w->rightRoadPlane, *point) > 0.0f &&
            ZrWaypointDistance(w, point) <= 0.0f && ZrWaypointDistance(w->prev, point) >= 0.0f)
            return w;
        w = w->next;
    } while (w != list->first);
    return nullptr;
}

ZrWaypoint* ZrWaypointListFindNearest(ZrWaypointList* list, const BaVector* point) {
    if (!list || !point) return nullptr;
    ZrWaypoint* best = list->first;
    auto distance = [&](const ZrWaypoint* w) {
        const BaVector d{w->position.x - point->x, w->position.y - point->y, w->position.z - point->z};
        return dot(d, d);
    };
    float bestDistance = distance(best);
    for (ZrWaypoint* w = list->first->next; w != list->first; w = w->next) {
        const float d = distance(w);
        if (d < bestDistance) {
            best = w;
            bestDistance = d;
        }
    }
    return best;
}

ZrWaypoint* ZrWaypointListFindById(ZrWaypointList* list, int32_t id) {
    if (!list) return nullptr;
    ZrWaypoint* w = list->first;
    do {
        if (w->id == id) return w;
        w = w->next;
    } while (w != list->first);
    return nullptr;
}

// ---------------------------------------------------------------- visibility table

void ZrTrackDescPvsFree(ZrTrackDesc* track) {
    if (!track) return;
    if (track->waypoints) {
        ZrWaypoint* w = track->waypoints->first;
        do {
            clearSlice(w);
            w = w->next;
        } while (w != track->waypoints->first);
    }
    BaMemoryFree(track->visibilityTable);
    track->visibilityTable = nullptr;
    track->visibilitySlice = nullptr;
}

int ZrTrackDescPvsRead(ZrTrackDesc* track) {
    if (!track || !track->database || !track->world || !track->waypoints) return 0;
    BaDbTable* table = BaDatabaseFindTable(track->database, "pvs");
    if (!table) return 0;
    // Old data is dropped only once a table is found; an empty table then succeeds with no sectors
    // listed.
    ZrTrackDescPvsFree(track);
    const int32_t rows = BaDbTableGetRowCount(table);
    if (rows == 0) return 1;
    BaDbColumn* waypointColumn = BaDbTableFindColumn(table, "waypoint");
    BaDbColumn* sectorColumn = BaDbTableFindColumn(table, "sector");
    auto isInteger = [](const BaDbColumn* c) {
        return c && BaDbColumnGetType(c) == BA_DB_INTEGER && BaDbColumnGetCount(c) >= 1;
    };
    if (!isInteger(waypointColumn) || !isInteger(sectorColumn)) return 0;

    // The sectors by number, the number kept in each sector's spare word.
    std::vector<BaWorldSector*> sectors;
    // Numbers follow the order in which the world hands over its sectors, and the table's sector
    // column has to use that same order.
    BaWorldForAllSectors(
        track->world,
        [](BaWorldSector* sector, void* data) {
            auto* all = static_cast<std::vector<BaWorldSector*>*>(data);
            sector->reserved = uint32_t(all->size());
            all->push_back(sector);
            return 1;
        },
        &sectors);
    auto clearWords = [&] {
        for (BaWorldSector* s : sectors) s->reserved = 0;
    };

    auto* array = static_cast<BaWorldSector**>(BaMemoryAllocateZeroed(uint32_t(rows), sizeof(BaWorldSector*)));
    if (!array) {
        clearWords();
        return 0;
    }
    // Handed to the track before any row is read, so ZrTrackDescPvsFree can release it when a row
    // fails.
    track->visibilityTable = array;
    // Groups each waypoint's rows, so slot i belongs to row i: ids 3, 3, 7 give waypoint 3 slots 0
    // and 1, and waypoint 7 slot 2. Without it, slices would overwrite one another.
    BaDbTableSortByColumn(table, waypointColumn);

    ZrWaypoint* waypoint = nullptr;
    int32_t waypointId = -1;
    for (int32_t i = 0; i < rows; ++i) {
        const BaDbRow* row = BaDbTableGetRow(table, i);
        const void* idValue = BaDbRowGetValue(row, waypointColumn);
        const void* sectorValue = BaDbRowGetValue(row, sectorColumn);
        // A missing value stays -1 and fails the check below; one bad row discards the whole
        // table.
        int32_t id = -1, number = -1;
        if (idValue) std::memcpy(&id, idValue, 4);
        if (sectorValue) std::memcpy(&number, sectorValue, 4);
        if (number < 0 || size_t(number) >= sectors.size() || id < 0) {
            ZrTrackDescPvsFree(track);
            clearWords();
            return 0;
        }
        if (!waypoint || id != waypointId) {
            waypoint = ZrWaypointListFindById(track->waypoints, id);
            waypointId = id;
            if (!waypoint) {
                ZrTrackDescPvsFree(track);
                clearWords();
                return 0;
            }
        }
        if (waypoint->numVisibleSectors == 0) waypoint->visibleSectors = array + i;
        waypoint->visibleSectors[waypoint->numVisibleSectors++] = sectors[size_t(number)];
    }
    clearWords();
    ZrWaypoint* w = track->waypoints->first;
    do {
        // std::less orders unrelated pointers, where a plain less-than has no guaranteed result.
        // Duplicate rows stay as duplicate entries.
        if (w->numVisibleSectors > 1)
            std::sort(w->visibleSectors, w->visibleSectors + w->numVisibleSectors, std::less<BaWorldSector*>());
        w = w->next;
    } while (w != track->waypoints->first);
    return 1;
}
