/*
 * Opens a race as a fixed sequence of steps and takes it down again. KvGameOpen runs many of the
 * steps through traced(), stops at the first failure and leaves what exists for KvGameClose.
 * Player records go into the network session early; ZrGameAddPlayers turns them into bikes near
 * the end, once the track and the camera exist. Open and close share their results through
 * _zrgGGlobals, whose pointers and flags tell the close what there is to take down. Outside parts
 * are reached through two seam tables, so a test can put its own functions there.
 */
#include "race/game/game.h"

#include <cstdio>
#include <cstring>

#include "engine/cameras/cameras.h"
#include "engine/core/debug.h"
#include "engine/core/device.h"
#include "engine/database/database.h"
#include "engine/images/images.h"
#include "engine/libraries/libraries.h"
#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "host/window/window.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "platform/shell/shell.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/net/remote_bike.h"
#include "world/bikes/bikes.h"
#include "world/descriptions/descriptions.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

ZrGameSeams& game() { return *ZrGameSeamsGet(); }
ZrAppSeams& app() { return *ZrAppSeamsGet(); }

// The number is the id by which BaLibGetObject finds the clump. KvGameOpen passes a count of 1 for
// this table, so another entry needs that count raised too.
const BaLibName lnaGClumps[] = {{"normal.dff", 5}};

KvPlayerSettings gComputerSettings{};
// Null while closed or when the create failed. The close goes by this pointer, so it pops only a
// dictionary that was pushed.
BaTexDictionary* gDictionary = nullptr;

// Runs one step between two trace messages. The callable's result is tested as a truth value, so
// it may return an int or a bool. The tests compare the trace text to the letter.
template <typename Open>
int traced(const char* trace, Open open) {
    char text[300];
    std::snprintf(text, sizeof text, "%s...", trace);
    ZrDebugMessage(text);
    if (!open()) {
        ZrMessageBox("...Failed");
        return 0;
    }
    ZrDebugMessage("...OK");
    return 1;
}

template <typename Close>
void tracedClose(const char* trace, Close close) {
    char text[300];
    std::snprintf(text, sizeof text, "%s...", trace);
    ZrDebugMessage(text);
    close();
    ZrDebugMessage("...OK");
}

void debugPrint(const char* text) { BaDebugPrint(BaDebugHandlerGet(0), "%s", text); }

// Clears the whole field first, so nothing of an earlier, longer name stays behind. A name that is
// too long is cut to size - 1 characters; a null name leaves the field empty.
void copyName(char* field, size_t size, const char* name) {
    std::memset(field, 0, size);
    if (name) std::snprintf(field, size, "%s", name);
}

// The descriptions of a list, first to last.
ZrDesc* first(ZrDescList* list) {
    // The list is a ring through its head: a head that points to itself is an empty list, and a
    // null next is a head not set up yet. The cast needs the link to be the first member of
    // ZrDesc.
    if (!list || !list->lhDescs.next || list->lhDescs.next == &list->lhDescs) return nullptr;
    return reinterpret_cast<ZrDesc*>(list->lhDescs.next);
}
ZrDesc* next(ZrDescList* list, ZrDesc* desc) {
    BaLink* link = desc->link.next;
    return link == &list->lhDescs ? nullptr : reinterpret_cast<ZrDesc*>(link);
}
int32_t count(ZrDescList* list) {
    int32_t n = 0;
    for (ZrDesc* d = first(list); d; d = next(list, d)) ++n;
    return n;
}

BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void setRenderState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}

// Puts the records of a race outside network mode into the session. The local player's goes first
// and so gets the highest grid slot; a demo has none. A refused record gives 0, and those already
// made stay until KvGameClose ends the session.
int createPlayers() {
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    int32_t records = 0;
    if (mode != kvGAMEMODEDEMO) {
        psGPlayerSettings.nPlayerType = mode == kvGAMEMODEWATCH ? kvPLAYERTYPEHUMANNOBIKE : kvPLAYERTYPEHUMAN;
        uint8_t wire[kvPLAYERSETTINGSSIZE];
        KvPlayerSettingsToWire(&psGPlayerSettings, wire);
        if (!TkPlayerCreate(wire, sizeof wire)) {
            debugPrint("Error in KvMenusPlay - TkPlayerCreate failed for this\n");
            return 0;
        }
        ++records;
    }
    // A time trial makes one computer record whatever nMaxNumCompBikes says; the other modes take
    // that number, held between 0 and kvMAXCOMPUTERPLAYERS.
    int32_t computers = 1;
    if (mode != kvGAMEMODETIMETRIAL) {
        computers = _zrgGGlobals.nMaxNumCompBikes < kvMAXCOMPUTERPLAYERS ? _zrgGGlobals.nMaxNumCompBikes
                                                                         : kvMAXCOMPUTERPLAYERS;
        if (computers < 0) computers = 0;
    }
    // A session takes so many records; one more would be refused.
    const int32_t room = int32_t(tkMAXSLOTS < uint32_t(kvMAXCOMPUTERPLAYERS) ? tkMAXSLOTS : kvMAXCOMPUTERPLAYERS) -
                         records;
    // With a limit of 100 and the local record made, room is 99, so a setting of 100 gives 99
    // computers. A demo, without a local record, gets the full 100.
    if (computers > room) computers = room;

    gComputerSettings = KvPlayerSettings{};
    gComputerSettings.nPlayerType = kvPLAYERTYPECOMPUTER;
    // These names only fill the record: ZrGameAddPlayers draws a rider and a bike at random when
    // it makes the object. An empty list gives an empty name.
    ZrDesc* rider = first(game().RiderDescGetList());
    ZrDesc* bike = first(game().BikeDescGetList());
    copyName(gComputerSettings.sRiderName, kvDESCNAMESIZE, rider ? rider->sName : "");
    copyName(gComputerSettings.sBikeName, kvDESCNAMESIZE, bike ? bike->sName : "");
    const char* text = game().StringGet(76);
    for (int32_t i = 0; i < computers; ++i) {
        std::snprintf(gComputerSettings.sName, kvPLAYERNAMESIZE, "%s %d", text ? text : "", int(i));
        uint8_t wire[kvPLAYERSETTINGSSIZE];
        KvPlayerSettingsToWire(&gComputerSettings, wire);
        if (!TkPlayerCreate(wire, sizeof wire)) {
            char message[128];
            std::snprintf(message, sizeof message,
                          "Error in KvMenusPlay - TkPlayerCreata failed for type computer, number%i\n", int(i));
            debugPrint(message);
            return 0;
        }
    }
    return 1;
}

uint32_t sendTo(ZrObj* object, int32_t message, intptr_t a) {
    return object && object->handler ? object->handler(object, message, a, 0) : 0;
}

}  // namespace

// ---------------------------------------------------------------- libraries

void ZrGameLibrariesOpen() {
    gDictionary = BaTexDictionaryCreate();
    if (gDictionary) game().TexDictionaryPush(gDictionary);
    game().CompressFontOpen();
    // A setting of 0 gives a gamma of 1.5, 50 gives 1.0 and 100 gives 0.5.
    BaImageSetGamma(1.5f - 0.01f * float(gdGCurrentGameData.nGraphicsGammaCorrection));
    // The heads must be set up before the camera or a bike is created. KvGameClose also walks the
    // bikes after an early failure, so this comes ahead of the first step that can fail.
    ZrListHeadInit(&_zrgGGlobals.lhBikes);
    ZrListHeadInit(&_zrgGGlobals.lhObjects);
    BaLibInit(&_zrgGGlobals.lClumps, game().ClumpLoad, game().ClumpDestroy);
    char path[zrPATHSIZE + 16];
    std::snprintf(path, sizeof path, "%scommon\\", ZrGetDataPath());
    BaLibSetPath(&_zrgGGlobals.lClumps, path);
}

void ZrGameLibrariesClose() {
    BaLibDestroy(&_zrgGGlobals.lClumps);
    game().CompressFontClose();
    // The pop comes before the destroy, so a destroyed dictionary is not left as the current one.
    // Clearing the pointer keeps a second close from popping again.
    if (gDictionary) {
        game().TexDictionaryPop();
        BaTexDictionaryDestroy(gDictionary);
        gDictionary = nullptr;
    }
}

// ---------------------------------------------------------------- players

int32_t ZrGameCountPlayers() {
    int32_t n = 0;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) ++n;
    return n;
}

// Copies four raw bytes without looking at the column's type, so out needs room for four bytes and
// the caller must know their meaning; the bike pick reads a float. On a 0 result out is left as it
// was.
int ZrDbTableGetPropertyValue(const BaDbTable* table, const char* propertyColumn, const char* valueColumn,
                              void* out, const char* name) {
    if (!table || !out || !name) return 0;
    const BaDbColumn* property = BaDbTableFindColumn(table, propertyColumn);
    const BaDbColumn* value = BaDbTableFindColumn(table, valueColumn);
    if (!property || !value) return 0;
    // One byte longer than the longest name and zeroed, so the key ends in a zero even when
    // strncpy fills all kvDESCNAMESIZE characters.
    char key[kvDESCNAMESIZE + 1] = {};
    std::strncpy(key, name, kvDESCNAMESIZE);
    const BaDbRow* row = BaDbTableFindRow(table, property, key);
    if (!row) return 0;
    const void* v = BaDbRowGetValue(row, value);
    if (!v) return 0;
    std::memcpy(out, v, 4);
    return 1;
}

// Collects candidates in list order, then draws an index: with 3 candidates a draw of 7 gives
// index 1. Both ends of the range count. Without a current track no bike qualifies, and the first
// description is taken.
ZrBikeDesc* ZrBikeDescPickForComputer() {
    ZrDescList* list = game().BikeDescGetList();
    ZrDesc* firstDesc = first(list);
    if (!firstDesc) return nullptr;
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    ZrBikeDesc* candidates[kvBIKEPICKCANDIDATES];
    int32_t n = 0;
    for (ZrDesc* d = firstDesc; d && n < kvBIKEPICKCANDIDATES; d = next(list, d)) {
        auto* bike = reinterpret_cast<ZrBikeDesc*>(d);
        if (!bike->database || !track) continue;
        float type = 0.0f;
        if (!ZrDbTableGetPropertyValue(BaDatabaseFindTable(bike->database, "aiphysics"), "property", "value", &type,
                                       "biketype"))
            continue;
        if (track->difficulty.minBike <= type && type <= track->difficulty.maxBike) candidates[n++] = bike;
    }
    if (n == 0) return reinterpret_cast<ZrBikeDesc*>(firstDesc);
    return candidates[BaRandomNext() % uint32_t(n)];
}

// Walks the records in session order and stores the object, or null for a record without a bike,
// under the slot. A failed create ends the walk with 0; bikes made so far stay in the list for
// ZrGameDestroyBikes.
int ZrGameAddPlayers() {
    ZrGameSeams& g = game();
    _zrgGGlobals.opPlayerBike = nullptr;
    // Three records start at 2: they stand on slots 2, 1 and 0 and get start orders 1, 0 and -1,
    // because the count is lowered between its two uses.
    int32_t grid = ZrGameCountPlayers() - 1;
    HwDebugOutput("ZRMAIN: In ZrGameAddPlayers\n");
    ZrObjBike* last = nullptr;
    bool cameraTargetSet = false;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) {
        const void* data = TkPlayerGetData(slot);
        if (!data) continue;
        ZrBikeCreateParams params{};
        params.slot = slot;
        KvPlayerSettings& player = params.settings;
        const bool known = KvPlayerSettingsFromWire(&player, static_cast<const uint8_t*>(data),
                                                    TkPlayerGetDataSize(slot)) != 0;
        std::memcpy(params.bikeName, player.sBikeName, kvDESCNAMESIZE);
        std::memcpy(params.riderName, player.sRiderName, kvDESCNAMESIZE);
        params.gender = player.bGender;

        BaVector p = {0.0f, 0.0f, 0.0f};
        BaVector d = {0.0f, 0.0f, 1.0f};
        ZrWaypoint* start = app().TrackDescGetStartPosition(_zrgGGlobals.tdCurrentTrack, grid, &p, &d, nullptr);
        --grid;
        params.startOrder = grid;

        // Builds the start matrix from the heading, with (0, 1, 0) as the helper axis: a heading
        // along +z gives right (1, 0, 0) and up (0, 1, 0). A vertical heading would make the right
        // vector zero.
        BaMatrix m{};
        const BaVector right = cross({0.0f, 1.0f, 0.0f}, d);
        m.up = cross(d, right);
        BaVectorNormalise(&m.right, &right);
        m.at = d;
        m.pos = p;
        m.changed = 1;

        ZrObj* object = nullptr;
        // Tested ahead of the settings, so a remote player gets a bike even when its record could
        // not be read.
        if (TkPlayerIsRemote(slot)) {
            object = ZrObjCreate(ZrObjRemoteBikeCallBack, &params);
            if (!object) return 0;
        } else if (!known) {
            ZrDebugMessage("Warning - a player record without settings has no bike");
        } else if (player.nPlayerType == kvPLAYERTYPEHUMAN) {
            object = ZrObjCreate(ZrObjPlayerBikeCallBack, &params);
            if (!object) return 0;
            _zrgGGlobals.opPlayerBike = reinterpret_cast<ZrObjBike*>(object);
            if (_zrgGGlobals.opCamera1) g.CameraAttach(_zrgGGlobals.opCamera1, object);
        } else if (player.nPlayerType == kvPLAYERTYPECOMPUTER) {
            ZrDescList* riders = g.RiderDescGetList();
            const int32_t riderCount = count(riders);
            const uint32_t draw = BaRandomNext();
            ZrDesc* rider = first(riders);
            // Steps as many links as the remainder says: with 3 riders a draw of 7 gives 1, the
            // second rider. Without riders the result stays null.
            if (riderCount > 0)
                for (uint32_t i = draw % uint32_t(riderCount); i > 0 && rider; --i) rider = next(riders, rider);
            copyName(params.riderName, kvDESCNAMESIZE, rider ? rider->sName : "");
            ZrBikeDesc* bike = ZrBikeDescPickForComputer();
            copyName(params.bikeName, kvDESCNAMESIZE, bike ? bike->header.sName : "");
            params.gender = (BaRandomNext() & 0xFF) > 127 ? 1 : 0;
            // Without a handler for computer riders the record just has no bike. With one, a
            // missing rider or bike description fails the open.
            if (g.AIRiderCallBack) {
                if (!bike || !rider) return 0;
                object = ZrObjCreate(g.AIRiderCallBack, &params);
                if (!object) return 0;
                // The rider's speed: the first word after the base bike.
                *reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(object) + sizeof(ZrObjBike)) = 0.0f;
                // A demo has no local player, so the camera goes to the first computer bike and is
                // placed on its start matrix; the flag keeps later bikes from taking it.
                if (gdGCurrentGameData.gmGameMode == kvGAMEMODEDEMO && !cameraTargetSet) {
                    cameraTargetSet = true;
                    if (_zrgGGlobals.opCamera1) {
                        g.CameraAttach(_zrgGGlobals.opCamera1, object);
                        sendTo(_zrgGGlobals.opCamera1, zrOBJPLACE, reinterpret_cast<intptr_t>(&m));
                    }
                }
            } else {
                ZrDebugMessage("Warning - computer riders are not in the game yet: the record has no bike");
            }
        }

        if (object) {
            auto* bike = reinterpret_cast<ZrObjBike*>(object);
            // Remote and player bikes are put on the grid now; the race start
            // puts every bike there again.
            if (TkPlayerIsRemote(slot) || object->type == zrOBJTYPEPLAYERBIKE) {
                sendTo(object, zrOBJPLACE, reinterpret_cast<intptr_t>(&m));
                bike->waypoint = start;
            }
            bike->gridValue = params.startOrder;
            last = bike;
        }
        TkPlayerSetObject(slot, object);
    }
    // Watching and demo races have no local human bike, so the last bike made serves as the player
    // bike. It stays null if none was made.
    if (!_zrgGGlobals.opPlayerBike) _zrgGGlobals.opPlayerBike = last;
    return 1;
}

// Takes the head anew each round, since destroying a bike changes the list and a saved next
// pointer might no longer hold.
void ZrGameDestroyBikes() {
    while (ZrObjBike* bike = ZrBikeListGetFirst()) {
        ZrObjDestroy(&bike->header);
        if (ZrBikeListGetFirst() == bike) ZrBikeListRemove(bike);  // a kind that left itself in the list
    }
}

void ZrGameShuffleSkills() {
    for (int round = 0; round < 40; ++round) {
        for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
            if (bike->header.type != zrOBJTYPEAIRIDER) continue;
            // The low three bits give 0 to 7, so the step runs from -3 to 4: a draw of 0 goes
            // three bikes back, 3 stays and 7 goes four ahead. The sign decides which of the two
            // loops runs.
            const int32_t step = int32_t(BaRandomNext() & 7) - 3;
            ZrObjBike* other = bike;
            for (int32_t i = 0; other && i < step; ++i) other = ZrBikeListGetNext(other);
            for (int32_t i = 0; other && i > step; --i) other = ZrBikeListGetPrev(other);
            // No swap when the walk ran off the list, stood still or ended on a bike that is no
            // computer rider. Such bikes still count as steps on the way.
            if (other && other != bike && other->header.type == zrOBJTYPEAIRIDER)
                game().SkillSwap(&bike->header, &other->header);
        }
    }
}

// Draws a tiny triangle with each texture of the current dictionary, so the device has used them
// before the race and need not load them in the middle of it. Without a camera, or when the render
// can't begin, it does nothing.
void ZrGameTexturesPrecache() {
    if (!_zrgGGlobals.opCamera1) return;
    BaCamera* camera = game().CameraGetEngineCamera(_zrgGGlobals.opCamera1);
    if (!camera || !BaCameraBeginRender(camera)) return;
    BaTexDictionary* dictionary = BaTexDictionaryGetCurrent();
    BaScreenVertex v[3] = {};
    const float xy[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        v[i].x = v[i].u = xy[i][0];
        v[i].y = v[i].v = xy[i][1];
        v[i].z = 1.0f;
        v[i].rhw = 1.0f;
        v[i].colour = 0xFFFFFFFFu;
    }
    for (BaTexture* t = dictionary ? BaTexDictionaryGetFirstTexture(dictionary) : nullptr; t;
         t = BaTexDictionaryGetNextTexture(dictionary, t)) {
        setRenderState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(t->raster));
        BaPipelineDrawScreenTriangle(&v[0], &v[1], &v[2]);
        // The same triangle with the other winding: whichever side the device culls, one of the
        // two is drawn.
        BaPipelineDrawScreenTriangle(&v[0], &v[2], &v[1]);
    }
    BaCameraEndRender(camera);
}

// ---------------------------------------------------------------- open and close

int KvGameOpen() {
    ZrGameSeams& g = game();
    ZrAppSeams& a = app();
    const uint32_t mode = gdGCurrentGameData.gmGameMode;

    g.LoadingScreenSetMode(1);
    ZrGameLibrariesOpen();
    if (!traced("KvControlsOpen()", [&] { return g.ControlsOpen(); })) return 0;
    if (!traced("_zrgGGlobals.rpMainRaster = PsDisplayCreateCameraRaster( zrSCREENWIDTH, zrSCREENHEIGHT, "
                "zrSCREENDEPTH )",
                [] {
                    _zrgGGlobals.rpMainRaster =
                        game().DisplayCreateCameraRaster(zrSCREENWIDTH, zrSCREENHEIGHT, zrSCREENDEPTH);
                    return _zrgGGlobals.rpMainRaster != nullptr;
                }))
        return 0;
    if (!traced("KvDemoOpen()", [&] { return a.DemoOpen(); })) return 0;
    // The session must exist before createPlayers, since TkPlayerCreate is refused without one. In
    // network mode no records are made here.
    if (mode != kvGAMEMODENETWORK &&
        !traced("KvNetworkGameCreateDummy()", [&] { return g.NetworkGameCreateDummy(); }))
        return 0;
    if (mode == kvGAMEMODEDEMO) gdGCurrentGameData.nDifficulty = 1;
    if (mode != kvGAMEMODENETWORK && !createPlayers()) return 0;

    KvGameStateSet(kvGAMESTATELOADING);

    // Sound and CD audio are optional: a failure gives a warning and the open goes on. Each flag
    // tells KvGameClose whether there is something to close.
    _zrgGGlobals.bSoundOpen = g.SoundOpen() ? 1 : 0;
    if (!_zrgGGlobals.bSoundOpen) ZrDebugMessage("Warning - the sound library could not be opened");
    g.VoiceOpen();

    _zrgGGlobals.bCDAudioOn = g.CdOpen() ? 1 : 0;
    if (_zrgGGlobals.bCDAudioOn) {
        CdSetVolume(uint32_t(BaFloatToInt(gdGCurrentGameData.fCDVolume * 65535.0f)));
    } else {
        ZrDebugMessage("Warning - CD audio could not be opened");
    }

    if (!traced("KvNetworkGameOpen()", [&] { return g.NetworkGameOpen(); })) return 0;
    if (!traced("_zrReferenceOpen()", _zrReferenceOpen)) return 0;
    if (!traced("(_zrgGGlobals.rpCharset = BaRasterCharsetCreate(&rCol,&rCol))", [&] {
            _zrgGGlobals.rpCharset = g.CharsetCreate();
            return _zrgGGlobals.rpCharset != nullptr;
        }))
        return 0;
    if (!traced("BaSetResources(1024*1024)", [&] { return g.SetResources(1024 * 1024); })) return 0;
    if (!traced("PiDisplayFindMode(zrSCREENWIDTH,zrSCREENHEIGHT,zrSCREENDEPTH,zrSCREENFLAGS)",
                [&] { return g.DisplayFindMode(zrSCREENWIDTH, zrSCREENHEIGHT, zrSCREENDEPTH, zrSCREENFLAGS); }))
        return 0;
    if (!traced("PsDisplayUseMode (zrSCREENWIDTH,zrSCREENHEIGHT,zrSCREENDEPTH,zrSCREENFLAGS)",
                [&] { return g.DisplayUseMode(zrSCREENWIDTH, zrSCREENHEIGHT, zrSCREENDEPTH, zrSCREENFLAGS); }))
        return 0;

    char text[80];
    // The name field need not end in a zero, so the print is limited to its size and the copy
    // below has one zeroed byte more.
    std::snprintf(text, sizeof text, "Track=%.*s", int(kvTRACKNAMESIZE), gdGCurrentGameData.sTrackName);
    ZrDebugMessage(text);
    char trackName[kvTRACKNAMESIZE + 1] = {};
    std::memcpy(trackName, gdGCurrentGameData.sTrackName, kvTRACKNAMESIZE);
    ZrTrackDesc* track = g.TrackDescFind(trackName);
    if (!track) return 0;
    // The second argument is the opposite of the reverse flag: a reverse race passes 0. The track
    // becomes current only once the reference succeeded, so otherwise KvGameClose leaves its high
    // score data alone.
    if (!traced("ZrTrackDescReference((ZrTrackDesc *)depDesc,!gdGCurrentGameData.bTrackReverseMode)", [&] {
            if (!g.TrackDescReference(track, gdGCurrentGameData.bTrackReverseMode ? 0 : 1)) return 0;
            _zrgGGlobals.tdCurrentTrack = track;
            return 1;
        }))
        return 0;

    char path[zrPATHSIZE + 16];
    std::snprintf(path, sizeof path, "%scommon\\", ZrGetDataPath());
    BaImageSetPath(path);
    if (!traced("BaLibAddObjects( &_zrgGGlobals.lClumps, lnaGClumps, sizeof(lnaGClumps)/sizeof(BaLibName) )",
                [] { return BaLibAddObjects(&_zrgGGlobals.lClumps, lnaGClumps, 1); }))
        return 0;
    g.SoundsOpen();
    if (!traced("ZrParticlesOpen()", [&] { return g.ParticlesOpen(); })) return 0;
    if (!traced("KvShadowsOpen()", [&] { return g.ShadowsOpen(); })) return 0;
    if (!traced("KvObjSmokeOpen()", [&] { return g.SmokeOpen(); })) return 0;
    if (!traced("KvRiderNamesOpen(gdGCurrentGameData.gmGameMode == kvGAMEMODENETWORK )",
                [&] { return g.RiderNamesOpen(mode == kvGAMEMODENETWORK ? 1 : 0); }))
        return 0;
    if (!traced("ZrTrackDescHighScoreDataOpen( ZrGetTrackDesc() )",
                [&] { return g.HighScoreDataOpen(_zrgGGlobals.tdCurrentTrack); }))
        return 0;
    if (!traced("KvOverlaysOpen()", [&] { return g.OverlaysOpen(); })) return 0;
    // The camera must exist before the players, who attach it to a bike, and before the texture
    // pass, which renders with it.
    if (!traced("(_zrgGGlobals.opCamera1 = ZrObjCreate(ZrObjCameraCallBack,0))", [&] {
            _zrgGGlobals.opCamera1 = ZrObjCreate(g.CameraCallBack, nullptr);
            return _zrgGGlobals.opCamera1 != nullptr;
        }))
        return 0;
    if (BaRaster* frameBuffer = g.FrameBufferCreate(_zrgGGlobals.rpMainRaster))
        g.CameraSetFrameBuffer(_zrgGGlobals.opCamera1, frameBuffer);
    if (!traced("KvAmbientEffectsOpen()", [&] { return g.AmbientEffectsOpen(); })) return 0;
    if (!traced("ZrObjBikeOpen()", ZrObjBikeOpen)) return 0;
    a.OverlayBusyStop();
    if (!traced("KvReplayOpen()", [&] { return g.ReplayOpen(); })) return 0;
    HwDebugOutput("ZRMAIN: Calling ZrGameAddPlayers\n");
    if (!traced("ZrGameAddPlayers()", ZrGameAddPlayers)) return 0;
    ZrGameShuffleSkills();
    ZrGameTexturesPrecache();

    KvGameStateSet(kvGAMESTATERACEOPEN);
    KvGameStateApply();

    // The texture pass leaves the raster of its last texture set, so it is cleared here along with
    // the other states.
    setRenderState(baRENDERSTATESHADEMODE, 2);
    setRenderState(baRENDERSTATETEXTURERASTER, 0);
    setRenderState(baRENDERSTATEVERTEXALPHA, 0);
    setRenderState(baRENDERSTATEZWRITEENABLE, 1);
    setRenderState(baRENDERSTATEZENABLE, 1);
    KvGameStateFlagSet(kvGSFFPS, _zrgGGlobals.bRenderFPS ? 1 : 0);
    return 1;
}

// Runs after a complete open and after one that stopped at any step. Closes without a check here
// are therefore also called for parts that were not opened, and must bear that. No step can stop
// the ones after it.
int KvGameClose() {
    ZrGameSeams& g = game();
    ZrAppSeams& a = app();
    g.LoadingScreenSetMode(0);
    a.OverlayBusyClear();
    a.OverlayBusyStart();

    ZrGameDestroyBikes();
    _zrgGGlobals.opPlayerBike = nullptr;
    tracedClose("KvControlsClose()", [&] { g.ControlsClose(); });
    tracedClose("KvReplayClose()", [&] { g.ReplayClose(); });
    tracedClose("KvNetworkGameClose()", [&] { g.NetworkGameClose(); });
    if (_zrgGGlobals.tdCurrentTrack)
        tracedClose("ZrTrackDescHighScoreDataClose( ZrGetTrackDesc() )",
                    [&] { g.HighScoreDataClose(_zrgGGlobals.tdCurrentTrack); });
    tracedClose("ZrObjBikeClose()", ZrObjBikeClose);
    if (_zrgGGlobals.opCamera1) {
        tracedClose("ZrObjCallBack(_zrgGGlobals.opCamera1,zrOBJDESTROY, NULL,NULL)", [] {
            // The global is cleared before the destroy, so code that runs during it finds no
            // camera to use.
            ZrObj* camera = _zrgGGlobals.opCamera1;
            _zrgGGlobals.opCamera1 = nullptr;
            ZrObjDestroy(camera);
        });
    }
    // The bikes are gone by now, so none is left pointing to a purged description. The track
    // pointer goes after the high score close, which needed it.
    tracedClose("ZrPurgeAllBikeDescs()", [&] { g.PurgeAllBikeDescs(); });
    tracedClose("ZrPurgeAllRiderDescs()", [&] { g.PurgeAllRiderDescs(); });
    tracedClose("ZrPurgeAllTrackDescs()", [&] { g.PurgeAllTrackDescs(); });
    _zrgGGlobals.tdCurrentTrack = nullptr;
    tracedClose("ZrParticlesClose()", [&] { g.ParticlesClose(); });
    if (_zrgGGlobals.rpMainRaster)
        tracedClose("PsDisplayDestroyCameraRaster(_zrgGGlobals.rpMainRaster)", [&] {
            g.DisplayDestroyCameraRaster(_zrgGGlobals.rpMainRaster);
            _zrgGGlobals.rpMainRaster = nullptr;
        });
    if (_zrgGGlobals.rpCharset)
        tracedClose("BaRasterDestroy(_zrgGGlobals.rpCharset)", [&] {
            g.CharsetDestroy(_zrgGGlobals.rpCharset);
            _zrgGGlobals.rpCharset = nullptr;
        });
    tracedClose("_zrReferenceClose()", _zrReferenceClose);
    tracedClose("KvAmbientEffectsClose()", [&] { g.AmbientEffectsClose(); });
    tracedClose("KvRiderNamesClose()", [&] { g.RiderNamesClose(); });
    tracedClose("KvObjSmokeClose()", [&] { g.SmokeClose(); });
    tracedClose("KvShadowsClose()", [&] { g.ShadowsClose(); });
    g.SoundsClose();
    tracedClose("KvOverlaysClose()", [&] { g.OverlaysClose(); });
    if (_zrgGGlobals.bCDAudioOn) g.CdClose();
    _zrgGGlobals.bCDAudioOn = 0;
    g.VoiceClose();
    if (_zrgGGlobals.bSoundOpen) g.SoundClose();
    _zrgGGlobals.bSoundOpen = 0;
    a.DemoClose();
    TkNetworkCloseSession();
    if (gdGCurrentGameData.gmGameMode == kvGAMEMODENETWORK) NwNetworkStopService();
    // Comes last, because what is destroyed above may still use the clump library or the
    // dictionary.
    ZrGameLibrariesClose();
    return 1;
}
