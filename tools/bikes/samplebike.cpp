/*
 * Builds the sample bikes' data entirely from code and packs it into one archive for each bike.
 * The two public functions at the end differ only in the look they hand to writeArchive, which
 * calls a builder for each part and gathers the results as named byte entries. Models, texture and
 * database draw on the same constants, so the wheel sizes and spacing in the physics rows follow
 * the model's. A part that fails shows up as a null database or as an entry without bytes, and the
 * archive is written only once those checks have passed.
 */
#include "tools/bikes/samplebike.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/database/database.h"
#include "engine/images/images.h"
#include "tools/files/archive.h"
#include "tools/models/meshes.h"
#include "tools/sound/wavfile.h"
#include "tools/textures/proctex.h"

namespace {

// Wheel sides and body pieces by level of detail (level 1 finest).
constexpr int32_t kWheelSegments[5] = {20, 16, 12, 10, 8};

constexpr BaColour kFrameGrey{150, 150, 160, 255};
constexpr BaColour kTyre{30, 30, 34, 255};
constexpr BaColour kBeam{255, 240, 170, 255};
constexpr BaColour kWhite{255, 255, 255, 255};

// Half widths of the wheels.
constexpr float kFrontHalfWidth = 0.06f;
constexpr float kRearHalfWidth = 0.08f;

// The parts' frames, relative to the root.
constexpr BaVector kForkTop{0.0f, 1.0f, 0.55f};
constexpr BaVector kFrontHub{0.0f, ktBIKEWHEELY, ktBIKEWHEELZ};
constexpr BaVector kPivot{0.0f, 0.42f, -0.1f};
constexpr BaVector kRearHub{0.0f, ktBIKEWHEELY, -ktBIKEWHEELZ};
constexpr BaVector kLamp{0.0f, 0.95f, 0.62f};

// Turns the radians of atan2 into the degrees that Box takes as its last argument.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

BaGeometry* one(const KtModelMesh& mesh, KtModelMaterial material) { return KtModelGeometry({mesh}, material); }

// What tells the sample bikes apart.
struct BikeLook {
    const char* name;  // the archive, the database and the body texture
    const char* title;
    int32_t difficulty;
    BaColour paint;
    bool locked;  // accessible once a medal of the sample track is won; a modified bike
};
constexpr BikeLook kComet = {ktSAMPLEBIKENAME, ktSAMPLEBIKETITLE, 0, {200, 30, 30, 255}, false};
constexpr BikeLook kDart = {ktSECONDBIKENAME, ktSECONDBIKETITLE, 1, {30, 70, 200, 255}, true};

std::vector<uint8_t> levelModel(const BikeLook& look, int32_t level) {
    // Levels count from 1, so level 1 takes entry 0 (20 sides) and level 5 takes entry 4 (8
    // sides). A level outside 1 to 5 would read past the table.
    const int32_t segments = kWheelSegments[level - 1];
    KtModelMesh body;
    body.Box({0, 0.6f, 0}, {0.14f, 0.15f, 0.5f}, {0, 0, 1, 0.5f});
    body.Box({0, 0.86f, 0.2f}, {0.16f, 0.1f, 0.22f}, {0, 0.5f, 1, 1});
    // The body loses boxes as the level rises: six at level 1, five at level 2, three at level 3
    // and two at levels 4 and 5.
    if (level <= 3) body.Box({0, 0.82f, -0.3f}, {0.13f, 0.05f, 0.25f}, {0, 0, 0.5f, 0.5f});
    if (level <= 2) {
        body.Box({0, 0.45f, 0.05f}, {0.15f, 0.12f, 0.2f}, {0.5f, 0, 1, 0.5f});
        body.Box({0, 0.8f, -0.62f}, {0.1f, 0.06f, 0.12f}, {0, 0, 0.5f, 0.5f}, 15.0f);
    }
    if (level == 1) body.Box({0, 0.98f, 0.5f}, {0.18f, 0.14f, 0.08f}, {0, 0.5f, 1, 1}, -20.0f);

    // The fork runs from the front hub up to its top, behind the hub.
    const BaVector down{0, kFrontHub.y - kForkTop.y, kFrontHub.z - kForkTop.z};
    const float length = std::sqrt(down.y * down.y + down.z * down.z);
    const float lean = float(std::atan2(-down.z, -down.y) * kDegrees);
    KtModelMesh fork;
    // A box is given by its middle and half sizes, hence half the vector and half the length. The
    // two legs stand 0.08 to either side of the wheel's plane.
    for (float x : {-0.08f, 0.08f}) fork.Box({x, down.y * 0.5f, down.z * 0.5f}, {0.025f, length * 0.5f, 0.025f}, {}, lean);
    fork.Box({0, 0.05f, -0.03f}, {0.34f, 0.02f, 0.02f});

    KtModelMesh front, rear;
    // Both wheels are centred on the origin of their frames, so turning a frame spins its wheel
    // about the hub.
    front.Wheel({0, 0, 0}, ktBIKEWHEELRADIUS, kFrontHalfWidth, segments);
    rear.Wheel({0, 0, 0}, ktBIKEWHEELRADIUS, kRearHalfWidth, segments);

    // The swing arm from the pivot back to the rear hub.
    const BaVector back{0, kRearHub.y - kPivot.y, kRearHub.z - kPivot.z};
    const float armLength = std::sqrt(back.y * back.y + back.z * back.z);
    const float armPitch = float(std::atan2(back.y, -back.z) * kDegrees);
    KtModelMesh arm;
    arm.Box({0, back.y * 0.5f, back.z * 0.5f}, {0.1f, 0.03f, armLength * 0.5f}, {}, armPitch);

    KtModelMesh beam;
    beam.Cone({0, 0, 0}, 3.0f, 0.9f, level <= 2 ? 12 : 8);

    // The number that opens each entry is the frame id, and the offsets are measured from the
    // root. The body's material is white so that it does not tint the texture, and it names
    // look.name, the name writeArchive also gives the picture in tex0.dic; change both together.
    return KtModelFile(KtModelClump({
        {1, {0, 0, 0}, one(body, {kWhite, look.name})},
        {2, kForkTop, one(fork, {kFrameGrey})},
        {3, kFrontHub, one(front, {kTyre})},
        {4, kPivot, one(arm, {kFrameGrey})},
        {5, kRearHub, one(rear, {kTyre})},
        {6, kLamp, one(beam, {kBeam})},
    }));
}

// A box whose corners lie at the radius from its middle.
BaGeometry* sphere(float radius) {
    KtModelMesh mesh;
    // A corner lies at sqrt(3 * h * h) from the middle, so h = radius / sqrt(3) puts it exactly at
    // the radius. For 0.4 the half side is about 0.23.
    const float h = radius / std::sqrt(3.0f);
    mesh.Box({0, 0, 0}, {h, h, h});
    return one(mesh, {kWhite});
}

std::vector<uint8_t> collisionModel() {
    // The root carries no geometry. The spheres overlap along z: the middle one reaches from -0.45
    // to 0.45 and the outer ones begin at 0.2 and -0.2, so there is no gap between them.
    return KtModelFile(KtModelClump({
        {1, {0, 0, 0}, nullptr},
        {11, {0, 0.5f, 0.6f}, sphere(0.4f)},
        {12, {0, 0.75f, 0.0f}, sphere(0.45f)},
        {13, {0, 0.5f, -0.6f}, sphere(0.4f)},
    }));
}

// Red with a white stripe along the tank, darker towards the bottom.
BaImage* bodyPicture(const BikeLook& look) {
    BaImage* image = KtImageCreate(64, 64, look.paint);
    if (!image) return nullptr;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            BaColour* p = KtImagePixel(image, x, y);
            // The shade scales the three colours alike and leaves alpha alone. A noise value of
            // 0.5 gives 0.875, which turns a red of 200 into 175.
            const float shade = 0.75f + 0.25f * KtNoise(float(x) / 8.0f, float(y) / 8.0f, 8, 11);
            // The stripe is set before the shading so that it is mottled like the paint around it.
            // It covers columns 28 to 35, the middle eight of 64.
            if (x >= 28 && x < 36) *p = {240, 240, 240, 255};
            p->red = uint8_t(float(p->red) * shade);
            p->green = uint8_t(float(p->green) * shade);
            p->blue = uint8_t(float(p->blue) * shade);
        }
    return image;
}

// Returns a complete database that the caller must destroy, or null. Each table's writer reports
// through its own ok flag; these are gathered in one flag that is tested at the end, so a failed
// table does not stop the later ones from being tried.
BaDatabase* database(const BikeLook& look) {
    BaDatabase* db = BaDatabaseCreate(look.name);
    if (!db) return nullptr;
    bool ok = true;
    {
        KtTableWriter t(db, "bike");
        t.Column("name", BA_DB_CHARARRAY, 50);
        t.Column("difficulty", BA_DB_INTEGER, 1);
        t.Column("menuacceleration", BA_DB_INTEGER, 1);
        t.Column("menutopspeed", BA_DB_INTEGER, 1);
        t.Column("menubraking", BA_DB_INTEGER, 1);
        t.Column("menuhandling", BA_DB_INTEGER, 1);
        // Begin opens a row, the named setters fill it and Commit stores it; the other tables
        // follow the same pattern.
        t.Begin();
        t.Text("name", look.title);
        t.Integer("difficulty", look.difficulty);
        t.Integer("menuacceleration", 6);
        t.Integer("menutopspeed", 7);
        t.Integer("menubraking", 5);
        t.Integer("menuhandling", 6);
        t.Commit();
        ok = ok && t.ok;
    }
    {
        // The wheel radii are the bounding radii of the wheels' geometries,
        // as the model build measures them.
        const float front = std::sqrt(ktBIKEWHEELRADIUS * ktBIKEWHEELRADIUS + kFrontHalfWidth * kFrontHalfWidth);
        const float rear = std::sqrt(ktBIKEWHEELRADIUS * ktBIKEWHEELRADIUS + kRearHalfWidth * kRearHalfWidth);
        // Every row carries its own position, so the list may have gaps: 4 to 6 and 34 have no
        // row. Position 1 is the distance between the hubs, 1.4, and 36 and 39 are the wheel radii
        // from above.
        const struct {
            int32_t position;
            float value;
        } words[] = {
            {0, -9.81f},    {1, 2.0f * ktBIKEWHEELZ}, {2, 0.2f},    {3, 0.2f},     {7, 300.0f},   {8, 200.0f},
            {9, 1.2f},     {10, 1.0f},   {11, 1.2f},   {12, 1.0f},    {13, 0.9f},    {14, 0.3f},
            {15, 1000.0f}, {16, 90.0f},  {17, 2.8f},   {18, 2.0f},    {19, 1.6f},    {20, 1.35f},
            {21, 1.15f},   {22, 1.0f},   {23, 4.0f},   {24, 0.9f},    {25, 0.9f},    {26, 0.4f},
            {27, 0.5f},    {28, 2500.0f}, {29, 150.0f}, {30, 0.3f},   {31, 0.35f},   {32, 0.1f},
            {33, 40.0f},   {35, 8.0f},   {36, front},  {37, 90.0f},   {38, 10.0f},   {39, rear},
            {40, 110.0f},  {41, 60.0f},  {42, 90.0f},  {43, 30.0f},   {44, 1500.0f}, {45, 0.5f},
        };
        KtTableWriter t(db, "bikephysics");
        t.Column("value", BA_DB_REAL, 1);
        t.Column("position", BA_DB_INTEGER, 1);
        for (const auto& w : words) {
            t.Begin();
            t.Real("value", w.value);
            t.Integer("position", w.position);
            t.Commit();
        }
        ok = ok && t.ok;
    }
    // Writes a table of property and value rows into db and folds its result into ok, both
    // captured by reference. Names have to fit the column of 20 characters; the longest used here
    // has 15.
    auto properties = [&](const char* name, const std::vector<std::pair<const char*, float>>& rows) {
        KtTableWriter t(db, name);
        t.Column("property", BA_DB_CHARARRAY, 20);
        t.Column("value", BA_DB_REAL, 1);
        for (const auto& [property, value] : rows) {
            t.Begin();
            t.Text("property", property);
            t.Real("value", value);
            t.Commit();
        }
        ok = ok && t.ok;
    };
    // The two pipe positions mirror each other across the bike's middle, 0.15 to either side, at
    // the same height and just behind the rear hub.
    properties("smoke data", {{"Opacity", 90.0f},     {"OpChange", 120.0f}, {"PuffSize", 0.15f}, {"SizeChange", 0.6f},
                              {"UpSpeed", 0.4f},      {"LifePeriod", 1.2f}, {"ReproducePeriod", 0.05f},
                              {"NumPuffs", 8.0f},     {"AirResist", 0.9f},  {"PosRight", 0.15f}, {"PosUp", 0.45f},
                              {"PosAt", -0.75f},      {"Pos2Right", -0.15f}, {"Pos2Up", 0.45f},  {"Pos2At", -0.75f},
                              {"VelRight", 0.0f},     {"VelUp", 0.2f},      {"VelAt", -1.0f},    {"TwoPipes", 1.0f}});
    properties("aiphysics", {{"biketype", 1.0f},
                             {"acceleration", 8.0f},
                             {"gear", 6.0f},
                             {"cornerspeed", 20.0f},
                             {"maxspeed", 55.0f},
                             {"braking", 12.0f}});
    if (look.locked) {
        KtTableWriter access(db, "access");
        for (const char* name : {"feature", "state", "comparison"}) access.Column(name, BA_DB_CHARARRAY, 20);
        access.Column("value", BA_DB_INTEGER, 1);
        access.Begin();
        access.Text("feature", "ACCESSABLE");
        access.Text("state", "MEADOWMEDALS");
        access.Text("comparison", "BITCOUNT");
        access.Integer("value", 1);
        access.Commit();
        ok = ok && access.ok;
        KtTableWriter modified(db, "Modified");
        modified.Column("property", BA_DB_CHARARRAY, 20);
        modified.Column("value", BA_DB_REAL, 1);
        modified.Begin();
        modified.Text("property", "engine");
        modified.Real("value", 1.1f);
        modified.Commit();
        ok = ok && modified.ok;
    }
    // A partly filled database is destroyed here, so the caller has nothing to release when it
    // gets null.
    if (!ok) {
        BaDatabaseDestroy(db);
        return nullptr;
    }
    return db;
}

int writeArchive(const BikeLook& look, const char* folder, const char** error) {
    // Returns 0 so that a caller can report and leave in one statement. The reasons are string
    // literals, so nobody frees them, and error may be null.
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return 0;
    };
    std::vector<KtArchiveEntry> entries;
    BaDatabase* db = database(look);
    if (!db) return fail("the bike's database cannot be made");
    entries.push_back({"database.ddb", KtDatabaseFile(db)});
    // The entry holds the serialised bytes, so the database is no longer needed.
    BaDatabaseDestroy(db);
    entries.push_back({"collisio.dff", collisionModel()});
    for (int32_t level = 1; level <= 5; ++level)
        entries.push_back({"bike" + std::to_string(level) + ".dff", levelModel(look, level)});
    BaImage* picture = bodyPicture(look);
    entries.push_back({"tex0.dic", KtTexDictionaryFile(look.name, picture)});
    if (picture) BaImageDestroy(picture);
    // Nothing here comes from the look, so both bikes get the same sound.
    entries.push_back({"name.wav", KtWavChime(660.0f, 2, 0.18f)});
    // One test covers every builder above, and it runs before the write, so a part that fails
    // leaves an archive already on disk untouched.
    for (const KtArchiveEntry& e : entries)
        if (e.bytes.empty()) return fail("a file of the bike cannot be made");
    // The folder is joined as it stands: "data/" gives "data/bikes/comet.rem". It must not be
    // null.
    const std::string path = std::string(folder) + "bikes/" + look.name + ".rem";
    if (!KtArchiveWrite(path, entries)) return fail("the bike archive cannot be written");
    return 1;
}

}  // namespace

int KtSampleBikeWriteArchive(const char* folder, const char** error) { return writeArchive(kComet, folder, error); }
int KtSecondBikeWriteArchive(const char* folder, const char** error) { return writeArchive(kDart, folder, error); }
