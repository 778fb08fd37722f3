// Engine level of detail: a model set of up to eight geometries of
// decreasing detail, chosen for an atomic by its distance in front of the
// camera through a 64-entry table, so that the choice costs the same every
// frame.
//
// The table covers the distances 0 .. range along the camera's forward
// axis; entry i holds the level for the distances i/64 .. (i+1)/64 of the
// range, and everything at or beyond the range takes entry 63.
//
// Hysteresis: an atomic whose current geometry has fewer triangles than
// the geometry of its entry (it is coming nearer from a coarser level)
// takes the level of the next entry instead, so it only switches to the
// finer level one entry (range / 64) nearer than the point where it would
// switch back to the coarser one on its way out. An atomic without a
// geometry does the same.
#pragma once

#include <cstdint>

struct BaAtomic;
struct BaFrame;
struct BaGeometry;

constexpr int32_t baLODENTRIES = 64;
constexpr int32_t baLODLEVELS = 8;

// Owned by the caller.
struct BaLod {
    float range;                           // the distance that maps to the end of the table
    float scale;                           // baLODENTRIES / range
    int8_t levels[baLODENTRIES];           // the level (0-7) of each 1/64 of the range
    BaGeometry* geometries[baLODLEVELS];   // the geometry of each level; null allowed
};

// Range 10 (scale 6.4), every entry level 0, every geometry null. 1; 0 for
// null.
int BaLodInit(BaLod* lod);
// Stores the range and scale = 64 / range. 1; 0, nothing changed, for null
// or a range that is not a positive finite number.
int BaLodSetRange(BaLod* lod, float range);
// Gives the fraction [start, end) of the range to the level: the entries
// from round(start x 64) up to (not including) round(end x 64), and the
// level's geometry slot. With end exactly 1, every higher level's slot gets
// the geometry too. 0, nothing changed, when start is negative (or not a
// number), start is not below end, end is above 1 or the level is outside
// 0-7.
int BaLodSetLevel(BaLod* lod, float start, float end, int32_t level, BaGeometry* geometry);
// Chooses the atomic's geometry by the distance of its frame in front of
// the camera frame (along the camera frame's world forward axis) and sets
// it, keeping the atomic's radius and sector links
// (BaAtomicSetGeometryKeepLinks: nothing happens when it is the atomic's
// geometry already). A null geometry in the table is set too. 1; 0 for
// null arguments or an atomic on no frame.
int BaLodSelect(BaAtomic* atomic, const BaLod* lod, BaFrame* camera);
