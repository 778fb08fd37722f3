/*
 * Checks object creation, the child lists, message sends through a tree, and the records, property
 * texts and globals around them. The fixture puts probeProc into the class table for the
 * application and the test class; it logs the names it visits in gVisits and passes other messages
 * on to UiObjBaseProc. The order of that log shows the path of a send or a destruction. The log is
 * shared by the tests, so the fixture empties it at the start and tests clear it between steps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/core/props.h"
#include "ui/core/ui.h"
#include "ui/testing/ui_testing.h"

namespace {

constexpr int32_t kVisit = 5000;

// An object of a test class: Base's record and the result it answers.
struct Probe {
    // Must come first: procedures receive a UiObj* that is cast to Probe*.
    UiObj header;
    int32_t result;
};

std::vector<std::string> gVisits;

int32_t probeProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == kVisit) {
        gVisits.push_back(o->sId);
        return reinterpret_cast<Probe*>(o)->result;
    }
    // The name is logged before Base frees the record.
    if (message == uiDESTROY) gVisits.push_back(std::string("~") + o->sId);
    return UiObjBaseProc(o, message, a, b);
}

struct ObjectsTest : uitest::EngineTest {
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
        UiObjClassTable[uiCLASSTEST] = UiObjClass{"Test", probeProc, sizeof(Probe)};
        UiObjClassTable[uiCLASSAPPLICATION].pProc = probeProc;
        // The application is a Probe as well, so its record needs room for the result that
        // probeProc reads.
        UiObjClassTable[uiCLASSAPPLICATION].nSize = sizeof(Probe);
        gVisits.clear();
    }
    UiObj* makeApp() {
        UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        EXPECT_NE(app, nullptr);
        reinterpret_cast<Probe*>(app)->result = 0;  // creation leaves it uncleared
        return app;
    }
    Probe* make(const char* name, int32_t id, UiObj* parent, int32_t result = 0) {
        auto* p = reinterpret_cast<Probe*>(UiObjCreate(uiCLASSTEST, parent ? parent->opApplication : nullptr));
        EXPECT_NE(p, nullptr);
        std::snprintf(p->header.sId, sizeof p->header.sId, "%s", name);
        p->header.oiId = id;
        p->result = result;
        if (parent) UiObjSend(parent, uiADDCHILD, 0, p);
        return p;
    }
};

TEST_F(ObjectsTest, CreationGivesBaseHeaderAndAnApplicationIsItsOwn) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->opApplication, app);
    EXPECT_EQ(app->nClass, uiCLASSAPPLICATION);
    EXPECT_EQ(app->oiId, -1);
    EXPECT_STREQ(app->sId, "BASE_OBJECT");
    EXPECT_EQ(app->opChild, nullptr);
    EXPECT_EQ(app->nUser[0] | app->nUser[1] | app->nUser[2], 0u);
    // The address is a dummy: an application ignores the one it is given and becomes its own.
    UiObj* other = UiObjCreate(uiCLASSAPPLICATION, reinterpret_cast<UiObj*>(0x10));
    EXPECT_EQ(other->opApplication, other);
    UiObj* base = UiObjCreate(uiCLASSBASE, app);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->opApplication, app);
    EXPECT_EQ(base->pProc, UiObjBaseProc);
    UiDestroyHierarchy(base);
    UiDestroyHierarchy(other);
    UiDestroyHierarchy(app);

    EXPECT_EQ(UiObjCreate(-1, nullptr), nullptr);
    EXPECT_EQ(UiObjCreate(25, nullptr), nullptr);
    EXPECT_EQ(UiObjCreate(1 << 30, nullptr), nullptr);
    const UiObjProc editProc = UiObjClassTable[uiCLASSEDIT].pProc;
    UiObjClassTable[uiCLASSEDIT].pProc = nullptr;
    EXPECT_EQ(UiObjCreate(uiCLASSEDIT, nullptr), nullptr) << "a class without procedure";
    UiObjClassTable[uiCLASSEDIT].pProc = editProc;
    EXPECT_STREQ(UiObjClassTable[uiCLASSONOFFBUTTON].sName, "On Off Button");
    EXPECT_STREQ(UiObjClassTable[uiCLASSCOUNT3DBAR].sName, "Count 3D Bar");
    UiClose();
    EXPECT_EQ(UiObjCreate(uiCLASSBASE, nullptr), nullptr) << "no class table while closed";
}

TEST_F(ObjectsTest, TreeSendsArePreOrderAndStopAtTheFirstNonZero) {
    UiObj* app = makeApp();
    std::snprintf(app->sId, sizeof app->sId, "app");
    Probe* a = make("a", 1, app);
    make("a1", 2, &a->header);
    Probe* a2 = make("a2", 3, &a->header);
    make("a21", 4, &a2->header);
    Probe* b = make("b", 5, app);
    make("c", 6, app);

    EXPECT_EQ(UiObjSendTree(app, kVisit, 0, nullptr), 0);
    EXPECT_EQ(gVisits, (std::vector<std::string>{"app", "a", "a1", "a2", "a21", "b", "c"}));

    gVisits.clear();
    // A non-zero answer ends the walk: a2 is still visited, but its child a21 and the later b and
    // c are not.
    a2->result = 9;
    EXPECT_EQ(UiObjSendTree(app, kVisit, 0, nullptr), 9);
    EXPECT_EQ(gVisits, (std::vector<std::string>{"app", "a", "a1", "a2"}));

    gVisits.clear();
    EXPECT_EQ(UiObjSendToChildren(&b->header, kVisit, 0, nullptr), 0) << "no children";
    EXPECT_TRUE(gVisits.empty());
    EXPECT_EQ(UiObjSendToChildren(app, kVisit, 0, nullptr), 9);
    EXPECT_EQ(gVisits.front(), "a") << "the object itself is left out";

    UiDestroyHierarchy(app);
}

TEST_F(ObjectsTest, SendByIdTakesTheLaterOfTwoAndAnswersOneForNone) {
    UiObj* app = makeApp();
    Probe* first = make("first", 7, app, 3);
    make("second", 7, &first->header, 4);
    make("other", 8, app);
    // Both objects have id 7; second, a child of first, comes later in the walk and alone receives
    // the message.
    EXPECT_EQ(UiObjSendById(app, 7, kVisit, 0, nullptr), 4);
    EXPECT_EQ(gVisits, (std::vector<std::string>{"second"}));
    gVisits.clear();
    // An unknown id gives 1, so this return alone cannot be told from an object that answers 1.
    EXPECT_EQ(UiObjSendById(app, 99, kVisit, 0, nullptr), 1);
    EXPECT_TRUE(gVisits.empty());
    UiDestroyHierarchy(app);
}

TEST_F(ObjectsTest, ChildrenAreLinkedUnlinkedAndDestroyedFirst) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    std::snprintf(app->sId, sizeof app->sId, "app");
    Probe* a = make("a", 1, app);
    Probe* b = make("b", 2, app);
    Probe* c = make("c", 3, app);
    EXPECT_EQ(app->opChild, &a->header);
    EXPECT_EQ(b->header.opPrev, &a->header);
    EXPECT_EQ(b->header.opParent, app);
    UiObjSend(app, uiREMOVECHILD, 0, b);
    EXPECT_EQ(a->header.opNext, &c->header);
    EXPECT_EQ(c->header.opPrev, &a->header);
    EXPECT_EQ(b->header.opParent, nullptr);
    UiObjSend(app, uiREMOVECHILD, 0, a);
    EXPECT_EQ(app->opChild, &c->header);
    EXPECT_EQ(c->header.opPrev, nullptr);
    make("c1", 4, &c->header);
    // The two unlinked objects are no longer reached from app and are destroyed by themselves;
    // clearing the log then leaves only the names from app's tree.
    UiDestroyHierarchy(&b->header);
    UiDestroyHierarchy(&a->header);
    gVisits.clear();
    UiDestroyHierarchy(app);
    // Children go before their parent, as a freed parent could no longer lead to them.
    EXPECT_EQ(gVisits, (std::vector<std::string>{"~c1", "~c", "~app"}));
}

TEST_F(ObjectsTest, BaseRecordsAndDefines) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    std::snprintf(app->sId, sizeof app->sId, "MENU_");
    Probe* p = make("PLAY", 12, app);

    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    UiObjSend(&p->header, uiWRITEDEFINE, 0, out);
    UiObjSend(app, uiWRITEDEFINE, 0, out);  // an application writes nothing
    UiObjSend(&p->header, uiSAVE, 0, out);
    BaMemoryDescriptor d{};
    // Closing a memory stream hands its buffer to the descriptor; the test frees it with
    // BaMemoryFree below.
    ASSERT_EQ(BaStreamClose(out, &d), 1);
    // The %-40s field pads the nine characters of MENU_PLAY with 31 blanks, and four more blanks
    // stand before the number.
    const std::string define = "#define " + std::string("MENU_PLAY") + std::string(31, ' ') + "    12\r\n";
    // The record after the define is 4 bytes of class, 4 of id and 50 of name.
    ASSERT_EQ(d.size, define.size() + 58);
    EXPECT_EQ(std::string(static_cast<char*>(d.buffer), define.size()), define);
    int32_t words[2];
    std::memcpy(words, static_cast<char*>(d.buffer) + define.size(), 8);
    EXPECT_EQ(words[0], uiCLASSTEST);
    EXPECT_EQ(words[1], 12);

    // A record whose name fills all 50 bytes: read terminated.
    uint8_t record[54];
    // uiLOAD starts at the id, so the record is 4 + 50 bytes and holds no class number.
    const int32_t id = 33;
    std::memcpy(record, &id, 4);
    std::memset(record + 4, 'Z', 50);
    BaMemoryDescriptor in{record, sizeof record};
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &in);
    UiObjSend(&p->header, uiLOAD, 0, s);
    BaStreamClose(s, nullptr);
    EXPECT_EQ(p->header.oiId, 33);
    // The fiftieth byte gives way to the terminator.
    EXPECT_EQ(std::string(p->header.sId), std::string(49, 'Z'));
    BaMemoryFree(d.buffer);

    int32_t isClass = 0;
    UiObjSend(&p->header, uiISCLASS, uiCLASSBASE, &isClass);
    EXPECT_EQ(isClass, 1);
    uint32_t flags = 0x4F;
    UiObjSend(&p->header, uiGETFLAGS, 0, &flags);
    // 0x4F holds just the bits that Base clears, and the five it sets add up to 0xF80.
    EXPECT_EQ(flags, 0xF80u);
    UiProps props{};
    UiObjSend(&p->header, uiGETPROPS, 0, &props);
    // ID Name, ID Value and Type, in the order Base adds them; the last shows the class table's
    // sName.
    ASSERT_EQ(props.nCount, 3);
    char text[uiPROPTEXTSIZE];
    UiPropGetText(&props.props[2], text);
    EXPECT_STREQ(text, "Test");
    EXPECT_EQ(props.props[1].bEditable, 0);
    UiDestroyHierarchy(app);
}

TEST_F(ObjectsTest, ClockAndVolume) {
    UiSetTime(-5);
    EXPECT_EQ(uiGTime, 0);
    UiSetTime(1234);
    EXPECT_EQ(uiGTime, 1234);
    UiSoundSetVolume(1.0f);
    EXPECT_FLOAT_EQ(uiGSoundAttenuation, 0.0f);
    UiSoundSetVolume(0.5f);
    // The results fit (volume - 1) * 100, so 0.5 gives -50.
    EXPECT_FLOAT_EQ(uiGSoundAttenuation, -50.0f);
    UiSoundSetVolume(0.0f);
    EXPECT_FLOAT_EQ(uiGSoundAttenuation, -100.0f);
    // Clock and volume are globals that outlive the test, so they are set to 0 and full volume for
    // what runs next.
    UiSetTime(0);
    UiSoundSetVolume(1.0f);
}

}  // namespace
