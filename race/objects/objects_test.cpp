/*
 * Checks the object list, the broadcast walk, the reference links and the base handler through a
 * test kind that writes the messages it receives to one shared log. An entry reads name:message,
 * so d:4 means that d got message 4; a target-gone entry adds the name of the object that is
 * going. The fixture brings up the engine, the list head and the link pool, and its tear-down
 * destroys the objects before it closes the pool and stops the engine. A test may hang an action
 * on one message number, then compares the log and the list order with what it expects.
 */
#include "race/objects/objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/memory/memory.h"
#include "race/app/globals.h"

namespace {

// A test kind: a named object that records the messages it gets and runs
// an action of the test's choosing on a chosen message.
struct TestObj {
    // Must stay the first member: the handler and the tests cast between ZrObj* and TestObj*.
    ZrObj header;
    // Held by pointer, like the action, because the block comes zeroed from the engine's allocator
    // and no constructor runs on it. The handler makes both on create and deletes both on destroy.
    std::string* name;
    std::function<void(TestObj*)>* action;
    // Zero, the value a new object starts with, matches none of the message numbers, so no action
    // runs.
    int32_t actionMessage;
    ZrReference* target;  // the link of a follower
};

std::vector<std::string> gLog;

struct TestParams {
    const char* name;
    bool joinList;
    bool fail;
};

// Create and destroy return from their own cases. The other messages are logged first and then
// reach the action step, so what an action causes is logged after the message that started it.
uint32_t testHandler(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto* self = reinterpret_cast<TestObj*>(object);
    switch (message) {
    case zrOBJCREATE: {
        auto* p = reinterpret_cast<const TestParams*>(b);
        if (p->fail) return 0;
        auto* obj = static_cast<TestObj*>(BaMemoryAllocateZeroed(1, sizeof(TestObj)));
        obj->header.type = zrOBJTYPEPARTICLES;
        obj->header.allocated = zrOBJALLOCATED;
        obj->name = new std::string(p->name);
        obj->action = new std::function<void(TestObj*)>();
        // Links the object to itself, so that ZrObjListRemove in the destroy case has a valid link
        // to work on even when the object never joined the list.
        ZrListHeadInit(&obj->header.objectLink);
        if (p->joinList) ZrObjListAdd(&obj->header);
        *reinterpret_cast<ZrObj**>(a) = &obj->header;
        return 1;
    }
    case zrOBJDESTROY:
        // Logged before the clean-up, which deletes the name.
        gLog.push_back(*self->name + ":2");
        // Takes the link off a target that lives on; otherwise that target would later send
        // message 5 to a freed object.
        _zrReferenceDetach(&self->target);
        ZrObjListRemove(object);
        delete self->name;
        delete self->action;
        if (object->allocated & zrOBJALLOCATED) BaMemoryFree(object);
        return 1;
    case zrOBJTARGETGONE:
        // The target's name can still be read here because followers are told before the target
        // gets its destroy message.
        gLog.push_back(*self->name + ":5:" + *reinterpret_cast<TestObj*>(a)->name);
        break;
    default:
        gLog.push_back(*self->name + ":" + std::to_string(message));
        break;
    }
    if (message == self->actionMessage && *self->action) {
        // A copy: the action may destroy the object that holds it.
        std::function<void(TestObj*)> action = *self->action;
        // Nothing may touch self after this call, since the action may have destroyed it.
        action(self);
    }
    return 1;
}

struct ObjectsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        ZrListHeadInit(&_zrgGGlobals.lhObjects);
        ASSERT_EQ(_zrReferenceOpen(), 1);
        gLog.clear();
    }
    void TearDown() override {
        while (ZrObj* o = ZrObjListGetFirst()) ZrObjDestroy(o);
        // Calls ZrObjDestroy and not destroy(), which would erase from the map being walked.
        for (auto& [name, o] : loose) ZrObjDestroy(o);
        _zrReferenceClose();
        BaEngineStop();
    }

    TestObj* make(const char* name, bool joinList = true) {
        TestParams p{name, joinList, false};
        auto* o = reinterpret_cast<TestObj*>(ZrObjCreate(testHandler, &p));
        // Keyed by name, so two unlisted objects of one test need different names; a repeated one
        // would drop the first from the tear-down.
        if (o && !joinList) loose[name] = &o->header;
        return o;
    }
    void destroy(TestObj* o) {
        // Erased first, because destroying the object deletes the name; for a listed object there
        // is nothing to erase.
        loose.erase(*o->name);
        ZrObjDestroy(&o->header);
    }
    // The names on the object list, first to last.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (ZrObj* o = ZrObjListGetFirst(); o; o = ZrObjListGetNext(o))
            names.push_back(*reinterpret_cast<TestObj*>(o)->name);
        return names;
    }

    std::map<std::string, ZrObj*> loose;  // objects off the list, for the tear-down
};

using Log = std::vector<std::string>;

TEST_F(ObjectsTest, CreateStoresTheHandlerAndAnEmptyFollowersList) {
    TestObj* a = make("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->header.handler, &testHandler);
    // The list is a ring, so the head of an empty one points to itself both ways.
    EXPECT_EQ(a->header.followers.next, &a->header.followers);
    EXPECT_EQ(a->header.followers.prev, &a->header.followers);

    TestParams failing{"x", true, true};
    EXPECT_EQ(ZrObjCreate(testHandler, &failing), nullptr);
    EXPECT_EQ(ZrObjCreate(nullptr, nullptr), nullptr);
    EXPECT_EQ(listed(), (Log{"a"}));
}

TEST_F(ObjectsTest, BroadcastReachesEveryListedObjectNewestFirst) {
    make("a");
    make("b");
    make("c", false);
    make("d");
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    EXPECT_EQ(gLog, (Log{"d:4", "b:4", "a:4"}));
}

TEST_F(ObjectsTest, BroadcastSurvivesObjectsLeavingTheListWhileHandled) {
    // List order is c, b, a (objects join at the front). Each case lets the
    // object named first destroy the one named second while it handles the
    // broadcast.
    struct Case {
        const char* actor;
        const char* victim;
        Log messages;  // messages seen, destroys included
        Log remaining;
    };
    // When c destroys b, the walk stands on c as b leaves, so it goes on with a: c:4, b:2, a:4.
    // When b destroys c, the object leaving was already passed, and a still comes next.
    const Case cases[] = {
        {"c", "c", {"c:4", "c:2", "b:4", "a:4"}, {"b", "a"}},  // the first destroys itself
        {"b", "b", {"c:4", "b:4", "b:2", "a:4"}, {"c", "a"}},  // a middle one destroys itself
        {"a", "a", {"c:4", "b:4", "a:4", "a:2"}, {"c", "b"}},  // the last destroys itself
        {"c", "b", {"c:4", "b:2", "a:4"}, {"c", "a"}},         // the next one is destroyed
        {"b", "c", {"c:4", "b:4", "c:2", "a:4"}, {"b", "a"}},  // one already visited
        {"c", "a", {"c:4", "a:2", "b:4"}, {"c", "b"}},         // one further on
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.actor) + " destroys " + k.victim);
        std::map<std::string, TestObj*> obj{{"a", make("a")}, {"b", make("b")}, {"c", make("c")}};
        TestObj* victim = obj[k.victim];
        obj[k.actor]->actionMessage = zrOBJPOSTUPDATE;
        *obj[k.actor]->action = [victim](TestObj*) { ZrObjDestroy(&victim->header); };
        // Drops the destroy entries that the round before left while emptying the list.
        gLog.clear();
        ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
        EXPECT_EQ(gLog, k.messages);
        EXPECT_EQ(listed(), k.remaining);
        while (ZrObj* o = ZrObjListGetFirst()) ZrObjDestroy(o);
    }
}

TEST_F(ObjectsTest, ObjectsMadeDuringABroadcastWaitForTheNextOne) {
    TestObj* a = make("a");
    a->actionMessage = zrOBJUPDATE;
    *a->action = [this](TestObj* self) {
        make("spark");
        // Without this the second broadcast would make another spark.
        self->actionMessage = 0;
    };
    ZrObjBroadcast(zrOBJUPDATE, 0, 0);
    EXPECT_EQ(gLog, (Log{"a:3"}));
    gLog.clear();
    ZrObjBroadcast(zrOBJUPDATE, 0, 0);
    EXPECT_EQ(gLog, (Log{"spark:3", "a:3"}));
}

TEST_F(ObjectsTest, InnerBroadcastRemovingAnObjectKeepsTheOuterWalkOnTrack) {
    TestObj* a = make("a");
    TestObj* b = make("b");
    TestObj* c = make("c");
    (void)a;
    // c (first) starts an inner broadcast in which b destroys itself.
    b->actionMessage = zrOBJUPDATE;
    *b->action = [](TestObj* self) { ZrObjDestroy(&self->header); };
    c->actionMessage = zrOBJPOSTUPDATE;
    *c->action = [](TestObj*) { ZrObjBroadcast(zrOBJUPDATE, 0, 0); };
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    // The inner walk runs to its end inside c's handler and frees b, which was next in the outer
    // walk; the outer walk then goes on with a.
    EXPECT_EQ(gLog, (Log{"c:4", "c:3", "b:3", "b:2", "a:3", "a:4"}));
    EXPECT_EQ(listed(), (Log{"c", "a"}));
}

TEST_F(ObjectsTest, DestroyWithoutFollowersSendsOnlyTheDestroyMessage) {
    TestObj* a = make("a");
    destroy(a);
    EXPECT_EQ(gLog, (Log{"a:2"}));
    ZrObjDestroy(nullptr);
    ZrObjListRemove(nullptr);
}

// ---------------------------------------------------------------- references

TEST_F(ObjectsTest, FollowerIsToldBeforeItsTargetGoesAndItsLinkIsCleared) {
    TestObj* camera = make("camera", false);
    TestObj* bike = make("bike");
    EXPECT_EQ(_zrReferenceAttach(&camera->header, &bike->header, &camera->target), 1);
    ASSERT_NE(camera->target, nullptr);
    EXPECT_EQ(ZrReferenceGetTarget(camera->target), &bike->header);

    destroy(bike);
    EXPECT_EQ(gLog, (Log{"camera:5:bike", "bike:2"}));
    EXPECT_EQ(camera->target, nullptr);
    EXPECT_EQ(ZrReferenceGetTarget(camera->target), nullptr);
}

TEST_F(ObjectsTest, AttachingAgainReplacesTheLink) {
    TestObj* camera = make("camera", false);
    TestObj* first = make("first");
    TestObj* second = make("second");

    // The second call must take the first link off before it adds its own; leaving it there would
    // have the camera told twice.
    _zrReferenceAttach(&camera->header, &first->header, &camera->target);
    _zrReferenceAttach(&camera->header, &first->header, &camera->target);
    // One link on the target's list.
    EXPECT_EQ(first->header.followers.next->next, &first->header.followers);

    _zrReferenceAttach(&camera->header, &second->header, &camera->target);
    EXPECT_EQ(ZrReferenceGetTarget(camera->target), &second->header);
    EXPECT_EQ(first->header.followers.next, &first->header.followers);

    destroy(first);  // no longer followed
    EXPECT_EQ(gLog, (Log{"first:2"}));
    gLog.clear();
    destroy(second);
    EXPECT_EQ(gLog, (Log{"camera:5:second", "second:2"}));
}

TEST_F(ObjectsTest, EveryFollowerIsToldNewestFirst) {
    TestObj* target = make("target");
    TestObj* f1 = make("f1", false);
    TestObj* f2 = make("f2", false);
    _zrReferenceAttach(&f1->header, &target->header, &f1->target);
    _zrReferenceAttach(&f2->header, &target->header, &f2->target);
    destroy(target);
    // A new link goes to the front, so f2, attached last, is told first.
    EXPECT_EQ(gLog, (Log{"f2:5:target", "f1:5:target", "target:2"}));
    EXPECT_EQ(f1->target, nullptr);
    EXPECT_EQ(f2->target, nullptr);
}

TEST_F(ObjectsTest, FollowerMovingOnWhileToldKeepsItsNewTarget) {
    TestObj* next = make("next");
    TestObj* target = make("target");
    TestObj* camera = make("camera", false);
    _zrReferenceAttach(&camera->header, &target->header, &camera->target);
    camera->actionMessage = zrOBJTARGETGONE;
    *camera->action = [next, target](TestObj* self) {
        // Re-attaching to the object going away is dropped; the next stands.
        _zrReferenceAttach(&self->header, &target->header, &self->target);
        _zrReferenceAttach(&self->header, &next->header, &self->target);
        _zrReferenceAttach(&self->header, &target->header, &self->target);
    };
    destroy(target);
    // There is a single message 5: the link made to the dying target during the telling is dropped
    // without a second one.
    EXPECT_EQ(gLog, (Log{"camera:5:target", "target:2"}));
    EXPECT_EQ(camera->target, nullptr);  // its last attach went to the dying target
    // The third attach took the link to next off its list again.
    EXPECT_EQ(next->header.followers.next, &next->header.followers);

    // Switches the action off, since it would attach to the target freed above when next is
    // destroyed.
    camera->actionMessage = 0;
    _zrReferenceAttach(&camera->header, &next->header, &camera->target);
    gLog.clear();
    destroy(next);
    EXPECT_EQ(gLog, (Log{"camera:5:next", "next:2"}));
}

TEST_F(ObjectsTest, FollowerGoingFirstLeavesNoLinkBehind) {
    TestObj* camera = make("camera", false);
    TestObj* bike = make("bike");
    _zrReferenceAttach(&camera->header, &bike->header, &camera->target);
    destroy(camera);  // its destroy detaches its link
    gLog.clear();
    destroy(bike);
    EXPECT_EQ(gLog, (Log{"bike:2"}));
}

TEST_F(ObjectsTest, WithoutThePoolAFollowerHasNoTarget) {
    TestObj* camera = make("camera", false);
    TestObj* bike = make("bike");
    _zrReferenceClose();
    // Attach still answers 1, so only the null field tells the caller that there is no link.
    EXPECT_EQ(_zrReferenceAttach(&camera->header, &bike->header, &camera->target), 1);
    EXPECT_EQ(camera->target, nullptr);
    _zrReferenceClose();  // twice is harmless
    ASSERT_EQ(_zrReferenceOpen(), 1);
}

// ---------------------------------------------------------------- base handler

TEST_F(ObjectsTest, BaseHandlerDestroysTheFrameUnlessAskedToKeepIt) {
    ZrObj object = {};
    EXPECT_EQ(ZrObjBaseCallBack(&object, zrOBJCREATE, 0, 0), 1u);

    object.frame = BaFrameCreate();
    ASSERT_NE(object.frame, nullptr);
    BaFrame* kept = object.frame;
    // A non-zero a leaves the frame with the header, until the later call with a = 0 destroys it.
    EXPECT_EQ(ZrObjBaseCallBack(&object, zrOBJDESTROY, 1, 0), 1u);
    EXPECT_EQ(object.frame, kept);

    EXPECT_EQ(ZrObjBaseCallBack(&object, zrOBJDESTROY, 0, 0), 1u);
    EXPECT_EQ(object.frame, nullptr);
    EXPECT_EQ(ZrObjBaseCallBack(&object, zrOBJDESTROY, 0, 0), 1u);  // no frame: nothing to do

    for (int32_t message : {3, 4, 5, 9, 20, 99})
        EXPECT_EQ(ZrObjBaseCallBack(&object, message, 0, 0), 0u) << message;
}

}  // namespace
