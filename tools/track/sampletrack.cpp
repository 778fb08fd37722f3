// The sample track's centre line, cross-section, ground and waypoints.

#include "tools/track/sampletrack.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/builder/meshlist.h"

struct KtSampleTrackData {
    KtMeshList mesh;
    std::vector<KtWaypointDesc> waypoints;
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- centre line

// A piece of the centre line: a straight (radius 0) or an arc turning by
// `turn` degrees (positive: to the right, the heading growing from +x
// towards +z).
struct Piece {
    double length;
    double radius;
    double turn;
};

struct Layout {
    std::vector<Piece> pieces;
    std::vector<double> start;    // distance at each piece's start
    std::vector<double> x, z, heading;  // state at each piece's start (heading in radians)
    double length = 0.0;
};

void advance(const Piece& p, double* x, double* z, double* heading, double t) {
    if (p.radius == 0.0) {
        *x += t * std::cos(*heading);
        *z += t * std::sin(*heading);
        return;
    }
    const double sign = p.turn > 0.0 ? 1.0 : -1.0;
    // The centre of the arc lies on the side it turns to.
    const double cx = *x - sign * p.radius * std::sin(*heading);
    const double cz = *z + sign * p.radius * std::cos(*heading);
    const double h = *heading + sign * t / p.radius;
    *x = cx + sign * p.radius * std::sin(h);
    *z = cz - sign * p.radius * std::cos(h);
    *heading = h;
}

double arc(double radius, double degrees) { return radius * std::abs(degrees) * kPi / 180.0; }

Layout makeLayout() {
    // Two straights, the back straight (heading 180 degrees) and the last
    // one (heading 270), take the lengths that close the circuit.
    std::vector<Piece> pieces = {
        {110.0, 0.0, 0.0},                      // start and finish straight
        {arc(45.0, 90.0), 45.0, 90.0},
        {40.0, 0.0, 0.0},
        {arc(35.0, 35.0), 35.0, -35.0},         // chicane
        {arc(35.0, 35.0), 35.0, 35.0},
        {25.0, 0.0, 0.0},
        {arc(20.0, 90.0), 20.0, 90.0},          // the tight one
        {0.0, 0.0, 0.0},                        // back straight, over the rise
        {arc(70.0, 45.0), 70.0, 45.0},
        {arc(35.0, 45.0), 35.0, 45.0},
        {0.0, 0.0, 0.0},
        {arc(32.0, 90.0), 32.0, 90.0},
    };
    constexpr size_t kBack = 7, kLast = 10;
    double x = 0.0, z = 0.0, heading = 0.0;
    for (const Piece& p : pieces) advance(p, &x, &z, &heading, p.length);
    // With both straights empty the circuit ends at (x, z): the back
    // straight runs along -x and the last one along -z.
    pieces[kBack].length = x;
    pieces[kLast].length = z;

    Layout layout;
    layout.pieces = pieces;
    x = z = heading = 0.0;
    double s = 0.0;
    for (const Piece& p : pieces) {
        layout.start.push_back(s);
        layout.x.push_back(x);
        layout.z.push_back(z);
        layout.heading.push_back(heading);
        advance(p, &x, &z, &heading, p.length);
        s += p.length;
    }
    layout.length = s;
    return layout;
}

const Layout& layout() {
    static const Layout kLayout = makeLayout();
    return kLayout;
}

double wrapDistance(double s) {
    const double length = layout().length;
    s = std::fmod(s, length);
    return s < 0.0 ? s + length : s;
}

size_t pieceAt(double s) {
    const Layout& l = layout();
    size_t i = 0;
    while (i + 1 < l.pieces.size() && s >= l.start[i + 1]) ++i;
    return i;
}

// The rise over the back straight: a smooth bump of 5 metres.
constexpr double kRiseStart = 310.0, kRiseLength = 200.0, kRiseHeight = 5.0;

double riseAt(double s) {
    const double t = (s - kRiseStart) / kRiseLength;
    if (t <= 0.0 || t >= 1.0) return 0.0;
    return kRiseHeight * 0.5 * (1.0 - std::cos(2.0 * kPi * t));
}

double riseSlope(double s) {
    const double t = (s - kRiseStart) / kRiseLength;
    if (t <= 0.0 || t >= 1.0) return 0.0;
    return kRiseHeight * 0.5 * 2.0 * kPi / kRiseLength * std::sin(2.0 * kPi * t);
}

struct Frame {
    double s;
    BaVector position;   // at road height
    BaVector direction;  // unit, with the slope
    BaVector side;       // unit, horizontal, to the right
    double curvature;    // 1 / radius, positive to the right
};

Frame frameAt(double distance) {
    const Layout& l = layout();
    const double s = wrapDistance(distance);
    const size_t i = pieceAt(s);
    const Piece& p = l.pieces[i];
    double x = l.x[i], z = l.z[i], heading = l.heading[i];
    advance(p, &x, &z, &heading, s - l.start[i]);
    Frame f;
    f.s = s;
    f.position = {float(x), float(ktROADBASE + riseAt(s)), float(z)};
    const double dx = std::cos(heading), dz = std::sin(heading), dy = riseSlope(s);
    const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
    f.direction = {float(dx / n), float(dy / n), float(dz / n)};
    f.side = {float(-dz), 0.0f, float(dx)};
    f.curvature = p.radius == 0.0 ? 0.0 : (p.turn > 0.0 ? 1.0 : -1.0) / p.radius;
    return f;
}

// ---------------------------------------------------------------- mesh helpers

BaVector add(BaVector a, BaVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(BaVector a, BaVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(BaVector a, float k) { return {a.x * k, a.y * k, a.z * k}; }
BaVector cross(BaVector a, BaVector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(BaVector a, BaVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
BaVector unit(BaVector a) {
    const float n = std::sqrt(dot(a, a));
    return n > 0.0f ? scale(a, 1.0f / n) : BaVector{0.0f, 1.0f, 0.0f};
}

// The pre-lit level of a surface facing n: sky light and the sun.
uint8_t lightLevel(BaVector n, float occlusion = 1.0f) {
    const BaVector light = unit({ktLIGHTDIRECTION[0], ktLIGHTDIRECTION[1], ktLIGHTDIRECTION[2]});
    const float level = (0.42f + 0.58f * std::max(0.0f, dot(unit(n), light))) * occlusion;
    return uint8_t(std::clamp(level * 255.0f + 0.5f, 0.0f, 255.0f));
}

// A quad a b c d (in order round it) facing the side `facing` points to.
void addFacingQuad(KtMeshList& mesh, const uint32_t v[4], const float uv[4][2], uint32_t material, BaVector facing) {
    const BaVector& a = mesh.vertices[v[0]].position;
    const BaVector n = cross(sub(mesh.vertices[v[1]].position, a), sub(mesh.vertices[v[2]].position, a));
    if (dot(n, facing) >= 0.0f) {
        mesh.AddQuad(v[0], v[1], v[2], v[3], material, uv);
    } else {
        const float flipped[4][2] = {{uv[0][0], uv[0][1]}, {uv[3][0], uv[3][1]}, {uv[2][0], uv[2][1]},
                                     {uv[1][0], uv[1][1]}};
        mesh.AddQuad(v[0], v[3], v[2], v[1], material, flipped);
    }
}

// ---------------------------------------------------------------- cross-section

// Repeat lengths along the track, fitted so the circuit holds whole repeats.
double fitted(double repeat) { return layout().length / std::max(1.0, std::round(layout().length / repeat)); }

constexpr float kVergeDrop = 0.05f;
constexpr float kGrassRepeat = 6.0f;

struct Section {
    Frame frame;
    float foot[2];  // embankment width, left and right
};

// One band of the cross-section between two profile points, from section
// to section: its vertices are its own (hard edges between bands).
struct BandPoint {
    BaVector position;
    float u, v;  // for bands mapped along the track; planar bands ignore them
};

std::vector<double> sectionDistances() {
    const Layout& l = layout();
    std::vector<double> out;
    for (size_t i = 0; i < l.pieces.size(); ++i) {
        const Piece& p = l.pieces[i];
        const double step = p.radius == 0.0 ? 5.0 : 2.5;
        const int n = std::max(1, int(std::ceil(p.length / step)));
        for (int k = 0; k < n; ++k) out.push_back(l.start[i] + p.length * double(k) / double(n));
    }
    return out;
}

void buildTrack(KtMeshList& mesh, std::vector<BaVector>* feet) {
    const std::vector<double> distances = sectionDistances();
    const size_t count = distances.size();
    std::vector<Section> sections(count);
    for (size_t i = 0; i < count; ++i) {
        sections[i].frame = frameAt(distances[i]);
        const float h = sections[i].frame.position.y;
        for (int side = 0; side < 2; ++side) sections[i].foot[side] = 2.0f + 1.6f * (h - kVergeDrop - ktGROUNDLEVEL);
    }
    // On the inside of a curve the embankment stays well short of the
    // curve's centre, for every section within 20 metres of the curve.
    for (size_t i = 0; i < count; ++i) {
        const double k = sections[i].frame.curvature;
        if (k == 0.0) continue;
        const int side = k > 0.0 ? 1 : 0;
        const float cap = std::max(1.0f, float(0.85 / std::abs(k)) - ktBARRIER - ktBARRIERTHICKNESS);
        for (size_t j = 0; j < count; ++j) {
            double gap = std::abs(distances[j] - distances[i]);
            gap = std::min(gap, layout().length - gap);
            if (gap < 20.0) sections[j].foot[side] = std::min(sections[j].foot[side], cap);
        }
    }

    const double roadRepeat = fitted(10.0), kerbRepeat = fitted(2.0), barrierRepeat = fitted(4.0);
    const BaVector up{0.0f, 1.0f, 0.0f};
    feet[0].clear();
    feet[1].clear();

    for (size_t i = 0; i < count; ++i) {
        const Section& a = sections[i];
        const Section& b = sections[(i + 1) % count];
        const double sa = a.frame.s;
        const double sb = i + 1 == count ? layout().length : b.frame.s;
        const bool curve = a.frame.curvature != 0.0 || b.frame.curvature != 0.0 ||
                           frameAt(0.5 * (sa + sb)).curvature != 0.0;
        const Section* ends[2] = {&a, &b};
        const double along[2] = {sa, sb};

        // The road across its whole width.
        {
            uint32_t v[4];
            float uv[4][2];
            for (int e = 0; e < 2; ++e) {
                const Frame& f = ends[e]->frame;
                const BaVector n = unit(cross(f.side, f.direction));
                const uint8_t light = lightLevel(n);
                const float t = float(along[e] / roadRepeat);
                v[e == 0 ? 0 : 3] = mesh.AddVertex(add(f.position, scale(f.side, -ktROADHALFWIDTH)), n, light);
                v[e == 0 ? 1 : 2] = mesh.AddVertex(add(f.position, scale(f.side, ktROADHALFWIDTH)), n, light);
                uv[e == 0 ? 0 : 3][0] = 0.0f;
                uv[e == 0 ? 0 : 3][1] = t;
                uv[e == 0 ? 1 : 2][0] = 1.0f;
                uv[e == 0 ? 1 : 2][1] = t;
            }
            addFacingQuad(mesh, v, uv, ktMATERIALROAD, up);
        }

        for (int side = 0; side < 2; ++side) {
            const float sign = side == 0 ? -1.0f : 1.0f;
            // Profile points of this side at one end: offset along the
            // side axis and height above the road.
            auto point = [&](int e, float offset, float height) {
                const Frame& f = ends[e]->frame;
                BaVector p = add(f.position, scale(f.side, sign * offset));
                p.y += height;
                return p;
            };
            auto footPoint = [&](int e) {
                const Frame& f = ends[e]->frame;
                BaVector p = add(f.position, scale(f.side, sign * (ktBARRIER + ktBARRIERTHICKNESS + ends[e]->foot[side])));
                p.y = ktGROUNDLEVEL;
                return p;
            };
            const BaVector outward[2] = {scale(a.frame.side, sign), scale(b.frame.side, sign)};

            // A band along the track: inner and outer point at each end,
            // the normal of each end, the coordinates of each corner.
            auto band = [&](const BaVector inner[2], const BaVector outer[2], const BaVector normal[2],
                            const float occlusionInner, const float uvInner[2][2], const float uvOuter[2][2],
                            uint32_t material, BaVector facing) {
                uint32_t v[4];
                float uv[4][2];
                v[0] = mesh.AddVertex(inner[0], normal[0], lightLevel(normal[0], occlusionInner));
                v[1] = mesh.AddVertex(outer[0], normal[0], lightLevel(normal[0]));
                v[2] = mesh.AddVertex(outer[1], normal[1], lightLevel(normal[1]));
                v[3] = mesh.AddVertex(inner[1], normal[1], lightLevel(normal[1], occlusionInner));
                const float* corners[4] = {uvInner[0], uvOuter[0], uvOuter[1], uvInner[1]};
                for (int k = 0; k < 4; ++k) {
                    uv[k][0] = corners[k][0];
                    uv[k][1] = corners[k][1];
                }
                addFacingQuad(mesh, v, uv, material, facing);
            };
            auto planar = [&](const BaVector& p, float out[2]) {
                out[0] = p.x / kGrassRepeat;
                out[1] = p.z / kGrassRepeat;
            };

            BaVector roadNormal[2];
            for (int e = 0; e < 2; ++e) roadNormal[e] = unit(cross(ends[e]->frame.side, ends[e]->frame.direction));

            // Shoulder: kerb stones along the curves, plain asphalt elsewhere.
            {
                const BaVector inner[2] = {point(0, ktROADHALFWIDTH, 0.0f), point(1, ktROADHALFWIDTH, 0.0f)};
                const BaVector outer[2] = {point(0, ktSHOULDER, 0.0f), point(1, ktSHOULDER, 0.0f)};
                float uvIn[2][2], uvOut[2][2];
                for (int e = 0; e < 2; ++e) {
                    if (curve) {
                        const float t = float(along[e] / kerbRepeat);
                        uvIn[e][0] = 0.0f, uvIn[e][1] = t;
                        uvOut[e][0] = 1.0f, uvOut[e][1] = t;
                    } else {
                        const float t = float(along[e] / roadRepeat);
                        uvIn[e][0] = 0.3f, uvIn[e][1] = t;
                        uvOut[e][0] = 0.5f, uvOut[e][1] = t;
                    }
                }
                band(inner, outer, roadNormal, 1.0f, uvIn, uvOut, curve ? ktMATERIALKERB : ktMATERIALROAD, up);
            }
            // Verge, a little darker at the barrier's foot.
            {
                const BaVector inner[2] = {point(0, ktSHOULDER, 0.0f), point(1, ktSHOULDER, 0.0f)};
                const BaVector outer[2] = {point(0, ktBARRIER, -kVergeDrop), point(1, ktBARRIER, -kVergeDrop)};
                float uvIn[2][2], uvOut[2][2];
                for (int e = 0; e < 2; ++e) {
                    planar(inner[e], uvIn[e]);
                    planar(outer[e], uvOut[e]);
                }
                // The outer edge is the band's second corner: occlusion goes
                // on the inner one, so run the band from the barrier inwards.
                band(outer, inner, roadNormal, 0.8f, uvOut, uvIn, ktMATERIALGRASS, up);
            }
            // Barrier: the face towards the road, the top, the back.
            {
                const double u0 = along[0] / barrierRepeat, u1 = along[1] / barrierRepeat;
                const float uvFoot[2][2] = {{float(u0), 1.0f}, {float(u1), 1.0f}};
                const float uvTop[2][2] = {{float(u0), 0.02f}, {float(u1), 0.02f}};
                const float uvTopBack[2][2] = {{float(u0), 0.12f}, {float(u1), 0.12f}};
                const float height = ktBARRIERHEIGHT;
                const float back = ktBARRIER + ktBARRIERTHICKNESS;
                const BaVector faceIn[2] = {scale(outward[0], -1.0f), scale(outward[1], -1.0f)};
                const BaVector tops[2] = {up, up};
                const BaVector footIn[2] = {point(0, ktBARRIER, -kVergeDrop), point(1, ktBARRIER, -kVergeDrop)};
                const BaVector topIn[2] = {point(0, ktBARRIER, height), point(1, ktBARRIER, height)};
                const BaVector topOut[2] = {point(0, back, height), point(1, back, height)};
                const BaVector footOut[2] = {point(0, back, -kVergeDrop), point(1, back, -kVergeDrop)};
                band(footIn, topIn, faceIn, 0.9f, uvFoot, uvTop, ktMATERIALBARRIER, faceIn[0]);
                band(topIn, topOut, tops, 1.0f, uvTop, uvTopBack, ktMATERIALBARRIER, up);
                band(footOut, topOut, outward, 0.9f, uvFoot, uvTop, ktMATERIALBARRIER, outward[0]);
                // Embankment from the back of the barrier to the ground.
                const BaVector footGround[2] = {footPoint(0), footPoint(1)};
                BaVector slope[2];
                float uvIn[2][2], uvOut[2][2];
                for (int e = 0; e < 2; ++e) {
                    const float drop = footOut[e].y - footGround[e].y;
                    slope[e] = unit(add(scale(outward[e], drop), scale(up, ends[e]->foot[side])));
                    planar(footOut[e], uvIn[e]);
                    planar(footGround[e], uvOut[e]);
                }
                band(footOut, footGround, slope, 0.85f, uvIn, uvOut, ktMATERIALGRASS, up);
            }
            feet[side].push_back(footPoint(0));
        }
    }
}

// ---------------------------------------------------------------- ground

constexpr float kGroundMargin = 60.0f;
constexpr float kGroundCell = 8.0f;

// Flat ground a little below the road, in square cells over everything the
// track covers and a margin round it. It runs on under the track, hidden
// there: the embankments reach down to it, and the road stays well above it
// so the two never fight for the same pixels.
// The lake's basin beyond the back straight (which runs along -x, its
// outside +z): the ground is 3 m lower over the inner part of the lake's
// rectangle (20 to 50 m out, 10 m short of the straight's ends), inset by
// a cell so the slope down to it stays under the water.
constexpr float kBasinDepth = 3.0f;

bool inBasin(const std::vector<KtWaypointDesc>& gates, float x, float z) {
    float minX = 1e30f, maxX = -1e30f, sumZ = 0.0f;
    int n = 0;
    for (const KtWaypointDesc& w : gates) {
        if (w.direction.x > -0.999f) continue;
        minX = std::min(minX, w.position.x);
        maxX = std::max(maxX, w.position.x);
        sumZ += w.position.z;
        ++n;
    }
    if (n == 0) return false;
    const float zc = sumZ / float(n), inset = 10.0f + 8.0f;
    return x > minX + inset && x < maxX - inset && z > zc + 20.0f + 8.0f && z < zc + 50.0f - 8.0f;
}

void buildGround(KtMeshList& mesh, const std::vector<BaVector> feet[2], const std::vector<KtWaypointDesc>& gates) {
    float minX = feet[0][0].x, maxX = minX, minZ = feet[0][0].z, maxZ = minZ;
    for (int side = 0; side < 2; ++side)
        for (const BaVector& p : feet[side]) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
        }
    const int cellsX = int(std::ceil((maxX - minX + 2.0f * kGroundMargin) / kGroundCell));
    const int cellsZ = int(std::ceil((maxZ - minZ + 2.0f * kGroundMargin) / kGroundCell));
    const float x0 = std::floor((minX - kGroundMargin) / kGroundCell) * kGroundCell;
    const float z0 = std::floor((minZ - kGroundMargin) / kGroundCell) * kGroundCell;
    const BaVector up{0.0f, 1.0f, 0.0f};
    const uint8_t light = lightLevel(up);
    const uint32_t base = uint32_t(mesh.vertices.size());
    for (int j = 0; j <= cellsZ; ++j)
        for (int i = 0; i <= cellsX; ++i) {
            const float x = x0 + kGroundCell * float(i), z = z0 + kGroundCell * float(j);
            mesh.AddVertex({x, ktGROUNDLEVEL - (inBasin(gates, x, z) ? kBasinDepth : 0.0f), z}, up, light);
        }
    auto at = [&](int i, int j) { return base + uint32_t(j * (cellsX + 1) + i); };
    for (int j = 0; j < cellsZ; ++j)
        for (int i = 0; i < cellsX; ++i) {
            float uv[4][2];
            const int corners[4][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}};
            uint32_t v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = at(corners[k][0], corners[k][1]);
                uv[k][0] = (x0 + kGroundCell * float(corners[k][0])) / kGrassRepeat;
                uv[k][1] = (z0 + kGroundCell * float(corners[k][1])) / kGrassRepeat;
            }
            addFacingQuad(mesh, v, uv, ktMATERIALGRASS, up);
        }
}

// ---------------------------------------------------------------- waypoints

constexpr double kStartLine = 90.0;  // the first gate, on the first straight
constexpr double kGateSpacing = 10.0;

float gateSpeed(double s) {
    // The tightest radius within 25 metres ahead and behind sets the pace.
    double curvature = 0.0;
    for (double d = -25.0; d <= 25.0; d += 2.5) curvature = std::max(curvature, std::abs(frameAt(s + d).curvature));
    const double lateral = 11.0;  // metres per second squared
    double speed = 55.0;
    if (curvature > 0.0) speed = std::min(speed, std::sqrt(lateral / curvature));
    const double wheelRadius = 0.33;
    return float(speed / wheelRadius);
}

float raceLineAt(double s) {
    // Towards the inside of the curves, eased over 30 metres either way.
    double sum = 0.0;
    int n = 0;
    for (double d = -30.0; d <= 30.0; d += 2.5, ++n) {
        const double k = frameAt(s + d).curvature;
        sum += k > 0.0 ? 1.0 : k < 0.0 ? -1.0 : 0.0;
    }
    return float(3.5 * sum / double(n));
}

void buildWaypoints(std::vector<KtWaypointDesc>* out) {
    const double length = layout().length;
    const int count = int(std::round(length / kGateSpacing));
    for (int i = 0; i < count; ++i) {
        const double s = kStartLine + length * double(i) / double(count);
        const Frame f = frameAt(s);
        KtWaypointDesc w{};
        w.position = f.position;
        w.direction = f.direction;
        w.speed = gateSpeed(s);
        w.leftRoad = -ktSHOULDER;
        w.rightRoad = ktSHOULDER;
        w.leftBarrier = -ktBARRIER;
        w.rightBarrier = ktBARRIER;
        w.leftGuide = -4.0f;
        w.rightGuide = 4.0f;
        w.raceLine = raceLineAt(s);
        w.lighting = 1.0f;
        out->push_back(w);
    }
}

}  // namespace

KtSampleTrack* KtSampleTrackCreate() {
    auto* data = new KtSampleTrackData;
    KtMeshList& mesh = data->mesh;
    mesh.AddMaterial(ktTEXTUREROAD);
    mesh.AddMaterial(ktTEXTUREKERB);
    mesh.AddMaterial(ktTEXTUREGRASS);
    mesh.AddMaterial(ktTEXTUREBARRIER);
    std::vector<BaVector> feet[2];
    buildTrack(mesh, feet);
    buildWaypoints(&data->waypoints);
    buildGround(mesh, feet, data->waypoints);

    auto* track = new KtSampleTrack{};
    track->data = data;
    track->mesh = mesh.View();
    track->waypoints = data->waypoints.data();
    track->numWaypoints = int32_t(data->waypoints.size());
    track->length = float(layout().length);
    return track;
}

void KtSampleTrackDestroy(KtSampleTrack* track) {
    if (!track) return;
    delete track->data;
    delete track;
}

void KtSampleTrackCentre(const KtSampleTrack*, float s, BaVector* position, BaVector* direction) {
    const Frame f = frameAt(s);
    if (position) *position = f.position;
    if (direction) *direction = f.direction;
}
