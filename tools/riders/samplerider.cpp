/*
 * Makes the sample riders' files in memory and then writes them. The shared models start from
 * pose, which places the joints; riderShape hangs boxes on them, and riderModel gathers one such
 * mesh per pose as the key shapes of a geometry. The animation tables name those key shapes by the
 * same pose constants, so the poses' order ties models and database together. What belongs to one
 * rider comes from a RiderLook and goes into an archive through writeArchive;
 * KtSampleRiderWriteData writes the shared files first and the first rider's archive last.
 */
#include "tools/riders/samplerider.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/database/database.h"
#include "engine/images/images.h"
#include "tools/files/archive.h"
#include "tools/images/bmpfile.h"
#include "tools/models/meshes.h"
#include "tools/sound/wavfile.h"
#include "tools/textures/proctex.h"

namespace {

// Turns the radians of atan2 into the degrees that Box takes.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;
// The rider models' root frame: the seat of the bike.
constexpr BaVector kSeat{0.0f, 0.95f, -0.25f};

// Texture rectangles of the rider's picture: helmet above, suit below.
constexpr std::array<float, 4> kHelmet{0.0f, 0.0f, 1.0f, 0.5f};
constexpr std::array<float, 4> kSuit{0.0f, 0.5f, 1.0f, 1.0f};

BaVector mid(BaVector a, BaVector b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f}; }

// A box from a to b (its length in the y-z plane), `thick` across.
void limb(KtModelMesh& mesh, BaVector a, BaVector b, float halfX, float halfZ, std::array<float, 4> uv = kSuit) {
    // The difference in x is left out: the box sits halfway between the ends but stays parallel to
    // the y-z plane. It is built upright and pitched, so b straight above a gives 0 degrees and b
    // straight ahead gives 90.
    const float dy = b.y - a.y, dz = b.z - a.z;
    const float length = std::sqrt(dy * dy + dz * dz);
    // The half length grows by halfZ, so each end reaches past its joint and two limbs meeting
    // there overlap instead of leaving a gap.
    mesh.Box(mid(a, b), {halfX, length * 0.5f + halfZ, halfZ}, uv, float(std::atan2(dz, dy) * kDegrees));
}

// Where the joints stand in a pose, for the left side (x > 0; the right
// side mirrors it), relative to the seat.
struct Pose {
    BaVector hip, shoulder, head, hand, knee, foot;
    // Added after the mirroring, so both shoulders and hands move the same way.
    float sway;  // the upper body's sideways shift
};

Pose pose(int32_t shape) {
    // The seated pose, which the others start from. The feet stay put in every pose, and the hands
    // move only with the arms up.
    Pose p{{0.1f, 0.0f, 0.0f},   {0.18f, 0.5f, 0.22f}, {0.0f, 0.72f, 0.32f},
           {0.3f, 0.1f, 0.77f},  {0.16f, 0.02f, 0.42f}, {0.15f, -0.5f, 0.25f}, 0.0f};
    switch (shape) {
    case ktRIDERLEANING:
        p.sway = -0.15f;
        break;
    case ktRIDERTUCKED:
        p.shoulder = {0.18f, 0.35f, 0.42f};
        p.head = {0.0f, 0.5f, 0.58f};
        break;
    case ktRIDERSTANDING:
        p.hip = {0.1f, 0.3f, 0.0f};
        p.shoulder = {0.18f, 0.82f, 0.12f};
        p.head = {0.0f, 1.04f, 0.16f};
        p.knee = {0.15f, -0.05f, 0.25f};
        break;
    case ktRIDERARMSUP:
        p.hand = {0.35f, 1.0f, 0.2f};
        break;
    // The seated pose comes here and keeps the starting values.
    default:
        break;
    }
    return p;
}

// One key shape of the rider at a level of detail (1 finest to 5), the
// gender's size applied.
KtModelMesh riderShape(int32_t level, int32_t shape, float size) {
    // The level alone decides how many boxes are made, never the pose, because the key shapes of a
    // geometry must agree in vertices and triangles. Levels 1 and 2 have 10 boxes, 3 and 4 have 8,
    // and level 5 has 4. A box that depended on the pose would make KtModelGeometry give null.
    const Pose p = pose(shape);
    auto at = [&](BaVector v, float side, bool upper) {
        // Mirror first, then sway, then size. Leaning at size 1, the shoulders at 0.18 and -0.18
        // come to 0.03 and -0.33; swaying before the mirroring would move them in opposite
        // directions.
        return BaVector{(v.x * side + (upper ? p.sway : 0.0f)) * size, v.y * size, v.z * size};
    };
    KtModelMesh m;
    // The trunk runs between the middles of the hips and shoulders, so x is 0. Only its upper end
    // takes the sway, which makes the body lean.
    const BaVector pelvis = at({0, p.hip.y, p.hip.z}, 1, false);
    const BaVector neck = at({0, p.shoulder.y, p.shoulder.z}, 1, true);
    limb(m, pelvis, neck, 0.17f * size, 0.1f * size);
    const BaVector head = at(p.head, 1, true);
    m.Box(head, {0.12f * size, 0.12f * size, 0.13f * size}, kHelmet);
    for (float side : {1.0f, -1.0f}) {
        const BaVector shoulder = at(p.shoulder, side, true), hand = at(p.hand, side, true);
        if (level <= 2) {
            // The finest levels split the arm at an elbow a little below the straight line; the
            // next two use one straight box.
            BaVector elbow = mid(shoulder, hand);
            elbow.y -= 0.08f * size;
            limb(m, shoulder, elbow, 0.05f * size, 0.05f * size);
            limb(m, elbow, hand, 0.045f * size, 0.045f * size);
        } else if (level <= 4) {
            limb(m, shoulder, hand, 0.05f * size, 0.05f * size);
        }
        if (level <= 4) {
            const BaVector hip = at(p.hip, side, false), knee = at(p.knee, side, false),
                           foot = at(p.foot, side, false);
            limb(m, hip, knee, 0.07f * size, 0.07f * size);
            limb(m, knee, foot, 0.06f * size, 0.06f * size);
        }
    }
    if (level == 5) {
        // Legs and arms as one block each.
        limb(m, pelvis, at({0, p.knee.y, p.knee.z}, 1, false), 0.2f * size, 0.08f * size);
        // Sway counts for the arm block as it does for single arms, while the leg block above
        // stays under the seat.
        limb(m, at({0, p.shoulder.y, p.shoulder.z}, 1, true), at({0, p.hand.y, p.hand.z}, 1, true), 0.3f * size,
             0.05f * size);
    }
    return m;
}

// The shapes are pushed in the order of the pose constants, so a pose's number is also its key
// shape's index. The place is that of the model's single frame.
std::vector<uint8_t> riderModel(int32_t level, float size, BaVector place) {
    std::vector<KtModelMesh> shapes;
    for (int32_t shape = 0; shape < ktRIDERPOSES; ++shape) shapes.push_back(riderShape(level, shape, size));
    return KtModelFile(KtModelClump({{1, place, KtModelGeometry(shapes, {{255, 255, 255, 255}})}}));
}

BaGeometry* sphere(float radius) {
    KtModelMesh mesh;
    // The sphere is stood in for by a cube whose corners lie on it: a corner is h times the root
    // of 3 from the centre. A radius of 0.3 gives half extents of about 0.173.
    const float h = radius / std::sqrt(3.0f);
    mesh.Box({0, 0, 0}, {h, h, h});
    return KtModelGeometry({mesh}, {{255, 255, 255, 255}});
}

// Spheres round the seated rider's body, head, arms and legs, in bike
// space.
std::vector<uint8_t> collisionModel() {
    const BaVector body{0.0f, 1.25f, -0.12f};
    // Parts after the first are children of the body's frame, so their places are taken relative
    // to it: the head at height 1.7 becomes 0.45 above the body.
    auto from = [&](BaVector v) { return BaVector{v.x - body.x, v.y - body.y, v.z - body.z}; };
    return KtModelFile(KtModelClump({
        {0, body, sphere(0.3f)},
        {1, from({0.0f, 1.7f, 0.07f}), sphere(0.16f)},
        {2, from({0.25f, 1.25f, 0.25f}), sphere(0.13f)},
        {3, from({-0.25f, 1.25f, 0.25f}), sphere(0.13f)},
        {4, from({0.0f, 0.85f, 0.0f}), sphere(0.26f)},
    }));
}

// The rider's picture: a blue helmet with a dark visor band above, a blue
// and white suit below.
// What tells the sample riders apart.
struct RiderLook {
    const char* name;  // the archive, the database and the suit texture
    const char* title;
    BaColour suit;
    float chime;  // the name sound's pitch
};
constexpr RiderLook kPilot = {ktSAMPLERIDERNAME, ktSAMPLERIDERTITLE, {40, 70, 190, 255}, 520.0f};
constexpr RiderLook kScout = {ktSECONDRIDERNAME, ktSECONDRIDERTITLE, {40, 150, 60, 255}, 440.0f};

BaImage* riderPicture(const RiderLook& look) {
    // The rider's own colour fills the whole picture. It stays visible on the helmet outside the
    // visor and on every second suit stripe.
    BaImage* image = KtImageCreate(64, 64, look.suit);
    if (!image) return nullptr;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            BaColour* p = KtImagePixel(image, x, y);
            // The visor is rows 12 to 19 of the upper half.
            if (y < 32 && y >= 12 && y < 20) *p = {20, 20, 30, 255};
            // Stripes 8 pixels wide on the lower half: columns 0 to 7 are light, 8 to 15 keep the
            // suit colour, and so on.
            if (y >= 32 && ((x / 8) % 2 == 0)) *p = {230, 230, 240, 255};
        }
    return image;
}

BaImage* logoPicture() {
    BaImage* image = KtImageCreate(64, 32, {20, 30, 80, 255});
    if (!image) return nullptr;
    // A filled ellipse about the middle. The factor 4 on y makes it half as high as it is wide: 14
    // pixels to each side (196 < 200) and 7 up and down (4 * 49 = 196).
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if ((x - 32) * (x - 32) + (y - 16) * (y - 16) * 4 < 200) *KtImagePixel(image, x, y) = {240, 200, 40, 255};
    return image;
}

// The shadow: black, its mask a soft round patch.
BaImage* shadowPicture(bool mask) {
    BaImage* image = KtImageCreate(32, 32, {0, 0, 0, 255});
    // The picture without a mask is one flat colour; a failed image leaves here too, as null.
    if (!image || !mask) return image;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            // 15.5 is the middle of 32 pixels, so both run from -1 to 1 and the patch is
            // symmetrical.
            const float dx = (float(x) - 15.5f) / 15.5f, dy = (float(y) - 15.5f) / 15.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Full at the middle, 191 at half the radius and 0 from the edge on. In the corners d
            // passes 1 and the formula turns negative, which would wrap round in a byte, so the
            // edge is tested first.
            const auto v = uint8_t(d >= 1.0f ? 0 : std::lround(255.0f * (1.0f - d * d)));
            *KtImagePixel(image, x, y) = {v, v, v, 255};
        }
    return image;
}

// Exhaust smoke: light grey, its mask a soft puff.
BaImage* smokePicture(bool mask) {
    BaImage* image = KtImageCreate(32, 32, {200, 200, 205, 255});
    if (!image || !mask) return image;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const float dx = (float(x) - 15.5f) / 15.5f, dy = (float(y) - 15.5f) / 15.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Falls off faster than the shadow: 64 at half the radius against 191. The square
            // would rise again beyond the edge, so the corners are set to 0 by the test.
            const auto v = uint8_t(d >= 1.0f ? 0 : std::lround(255.0f * (1.0f - d) * (1.0f - d)));
            *KtImagePixel(image, x, y) = {v, v, v, 255};
        }
    return image;
}

// Takes over the image and destroys it, so a picture can be passed straight from the function that
// makes it.
std::vector<uint8_t> pictureFile(BaImage* image) {
    std::vector<uint8_t> bytes = KtBmpBytes(image);
    if (image) BaImageDestroy(image);
    return bytes;
}

// One step of an animation: the two key shapes it goes between and its seconds. Rows of the same
// sequence stand together in playing order, each beginning at the shape where the one before
// ended.
struct Key {
    const char* sequence;
    int32_t from, to;
    float time;
};

// The keys of every sequence; pose sequences (ANIMATE) have keys of one
// second.
const Key kKeys[] = {
    {"WAITING", ktRIDERSEATED, ktRIDERSEATED, 1.0f},
    {"STOP_TO_SLOW", ktRIDERSTANDING, ktRIDERSEATED, 0.5f},
    {"STOP_TO_SLOW_SYNC_IN", ktRIDERSTANDING, ktRIDERSTANDING, 0.2f},
    {"SLOW_TO_STOP", ktRIDERSEATED, ktRIDERSTANDING, 0.5f},
    {"SLOW_TO_STOP_SYNC_OUT", ktRIDERSTANDING, ktRIDERSTANDING, 0.2f},
    {"SLOW_MOVE", ktRIDERSEATED, ktRIDERSEATED, 1.0f},
    {"FAST_MOVE", ktRIDERTUCKED, ktRIDERTUCKED, 1.0f},
    {"FAST_DOWN_MOVE", ktRIDERTUCKED, ktRIDERTUCKED, 1.0f},
    {"LOOK_LEFT", ktRIDERSEATED, ktRIDERLEANING, 0.4f},
    {"LOOK_LEFT", ktRIDERLEANING, ktRIDERSEATED, 0.4f},
    {"LOOK_RIGHT", ktRIDERSEATED, ktRIDERLEANING, 0.4f},
    {"LOOK_RIGHT", ktRIDERLEANING, ktRIDERSEATED, 0.4f},
    {"WIN", ktRIDERSEATED, ktRIDERARMSUP, 0.5f},
    {"WIN", ktRIDERARMSUP, ktRIDERARMSUP, 1.0f},
    {"LOSE", ktRIDERSEATED, ktRIDERTUCKED, 0.8f},
    {"ANNOYED", ktRIDERSEATED, ktRIDERARMSUP, 0.3f},
    {"ANNOYED", ktRIDERARMSUP, ktRIDERSEATED, 0.3f},
    {"CRASH", ktRIDERSEATED, ktRIDERSTANDING, 0.3f},
    {"SLOW_TO_FAST_SYNC_IN", ktRIDERSEATED, ktRIDERSEATED, 0.2f},
    {"SLOW_TO_FAST", ktRIDERSEATED, ktRIDERTUCKED, 0.5f},
    {"SLOW_TO_FAST_SYNC_OUT", ktRIDERTUCKED, ktRIDERTUCKED, 0.2f},
    {"FAST_TO_SLOW_SYNC_IN", ktRIDERTUCKED, ktRIDERTUCKED, 0.2f},
    {"FAST_TO_SLOW", ktRIDERTUCKED, ktRIDERSEATED, 0.5f},
    {"FAST_TO_SLOW_SYNC_OUT", ktRIDERSEATED, ktRIDERSEATED, 0.2f},
    {"SYNC_IN", ktRIDERSEATED, ktRIDERSEATED, 0.2f},
    {"ANIMATE", ktRIDERSEATED, ktRIDERLEANING, 1.0f},
    {"ANIMATE", ktRIDERLEANING, ktRIDERTUCKED, 1.0f},
    {"ANIMATE", ktRIDERTUCKED, ktRIDERSEATED, 1.0f},
    {"SYNC_OUT", ktRIDERSEATED, ktRIDERSEATED, 0.2f},
    {"CRASH_TWITCH", ktRIDERSTANDING, ktRIDERARMSUP, 0.2f},
    {"CRASH_TWITCH", ktRIDERARMSUP, ktRIDERSTANDING, 0.2f},
};

// Each sequence name of kKeys once, for the speed table. A sequence added there needs its name
// here too, or it gets no speed row.
const char* const kSequences[] = {
    "WAITING",       "STOP_TO_SLOW", "STOP_TO_SLOW_SYNC_IN", "SLOW_TO_STOP", "SLOW_TO_STOP_SYNC_OUT",
    "SLOW_MOVE",     "FAST_MOVE",    "FAST_DOWN_MOVE",       "LOOK_LEFT",    "LOOK_RIGHT",
    "WIN",           "LOSE",         "ANNOYED",              "CRASH",        "SLOW_TO_FAST_SYNC_IN",
    "SLOW_TO_FAST",  "SLOW_TO_FAST_SYNC_OUT", "FAST_TO_SLOW_SYNC_IN", "FAST_TO_SLOW", "FAST_TO_SLOW_SYNC_OUT",
    "SYNC_IN",       "ANIMATE",      "SYNC_OUT",             "CRASH_TWITCH",
};

// Three tables: the rider, the animation keys and a speed for each sequence. The caller destroys
// the database.
BaDatabase* database(const RiderLook& look) {
    BaDatabase* db = BaDatabaseCreate(look.name);
    if (!db) return nullptr;
    KtTableWriter rider(db, "rider");
    rider.Column("name", BA_DB_CHARARRAY, 50);
    rider.Column("texture", BA_DB_CHARARRAY, 12);
    rider.Begin();
    rider.Text("name", look.title);
    // The same name is given to the texture dictionary in writeArchive; the two have to agree.
    rider.Text("texture", look.name);
    rider.Commit();

    KtTableWriter keys(db, "riderani");
    keys.Column("sequence", BA_DB_CHARARRAY, 32);
    keys.Column("from", BA_DB_INTEGER, 1);
    keys.Column("to", BA_DB_INTEGER, 1);
    keys.Column("time", BA_DB_REAL, 1);
    for (const Key& k : kKeys) {
        keys.Begin();
        keys.Text("sequence", k.sequence);
        keys.Integer("from", k.from);
        keys.Integer("to", k.to);
        keys.Real("time", k.time);
        keys.Commit();
    }

    KtTableWriter speeds(db, "riderspe");
    speeds.Column("sequence", BA_DB_CHARARRAY, 32);
    speeds.Column("speed", BA_DB_REAL, 1);
    for (const char* s : kSequences) {
        speeds.Begin();
        speeds.Text("sequence", s);
        speeds.Real("speed", 1.0f);
        speeds.Commit();
    }
    // The writers keep their own success flags, so the rows are written without checks and a
    // failure in any table is caught once here.
    if (!rider.ok || !keys.ok || !speeds.ok) {
        BaDatabaseDestroy(db);
        return nullptr;
    }
    return db;
}

// The root is joined to the path as it is, so it must be empty or end in a slash.
int writeArchive(const RiderLook& look, const std::string& root, const char** error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return 0;
    };
    std::vector<KtArchiveEntry> entries;
    BaDatabase* db = database(look);
    if (!db) return fail("the rider's database cannot be made");
    // The bytes are made before the database is destroyed; the entry holds its own copy.
    entries.push_back({"database.ddb", KtDatabaseFile(db)});
    BaDatabaseDestroy(db);
    BaImage* picture = riderPicture(look);
    entries.push_back({"tex0.dic", KtTexDictionaryFile(look.name, picture)});
    if (picture) BaImageDestroy(picture);
    entries.push_back({"logo.bmp", pictureFile(logoPicture())});
    entries.push_back({"name.wav", KtWavChime(look.chime, 3, 0.12f)});
    // Entries are added unchecked, and one that came out empty stops the archive here, before
    // anything is written.
    for (const KtArchiveEntry& e : entries)
        if (e.bytes.empty()) return fail("a file of the rider cannot be made");
    if (!KtArchiveWrite(root + "riders/" + look.name + ".rem", entries))
        return fail("the rider archive cannot be written");
    return 1;
}

}  // namespace

int KtSecondRiderWriteArchive(const char* folder, const char** error) {
    return writeArchive(kScout, folder ? folder : "", error);
}

// The folder must not be null and must end in a slash, since file names are appended directly.
int KtSampleRiderWriteData(const char* folder, const char** error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return 0;
    };
    const std::string root = folder;
    struct File {
        std::string path;
        std::vector<uint8_t> bytes;
    };
    std::vector<File> files;
    const struct {
        const char* name;
        // The second model is the same body scaled to 0.93, joints and thicknesses alike.
        float size;
    } genders[] = {{"male", 1.0f}, {"female", 0.93f}};
    for (const auto& g : genders) {
        for (int32_t level = 1; level <= 5; ++level)
            files.push_back({root + "common/" + g.name + std::to_string(level) + ".dff", riderModel(level, g.size, kSeat)});
        // The finest level again, but standing at the origin instead of on the bike's seat.
        files.push_back({root + "uidata/riders/" + g.name + ".dff", riderModel(1, g.size, {0, 0, 0})});
    }
    files.push_back({root + "common/mancol.dff", collisionModel()});
    // The race loads one more common clump at every game open.
    files.push_back({root + "common/normal.dff", KtModelFile(KtModelClump({{0, {0.0f, 0.0f, 0.0f}, sphere(0.1f)}}))});
    files.push_back({root + "common/shadow.bmp", pictureFile(shadowPicture(false))});
    files.push_back({root + "common/shadowm.bmp", pictureFile(shadowPicture(true))});
    files.push_back({root + "common/smoke.bmp", pictureFile(smokePicture(false))});
    files.push_back({root + "common/smokmsk.bmp", pictureFile(smokePicture(true))});
    // Every file has been built by now, but each is checked just before its own write, so files
    // ahead of a failing one stay on disk.
    for (const File& f : files) {
        if (f.bytes.empty()) return fail("a shared rider file cannot be made");
        if (!KtFileWrite(f.path, f.bytes)) return fail("a shared rider file cannot be written");
    }

    return writeArchive(kPilot, root, error);
}
