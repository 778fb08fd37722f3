/*
 * Drives the rider animation state machine of a bike one frame at a time and checks which state,
 * sequence and pose it reaches. The fixture swaps the sequence seams for small lambdas that count
 * steps and write a log, so a sequence lasts a known number of frames without animation data. A
 * test usually enters a state, sets wheel spin and speed, runs frames and then reads the bike.
 * Frame time is a global that some tests change, so it has to be set before the frames that depend
 * on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/core/engine.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/bike/bike_seams.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"

namespace {

// A rider whose sequences have 5 keys and run for a given number of steps;
// the seams log starts and poses.
struct RiderAnimTest : ::testing::Test {
    // The index in this array is the state number, so a logged id can be read as a state.
    ZrRiderSeq seqs[zrRIDERSEQUENCES]{};
    ZrRiderDesc rider{};
    ZrBikeDesc desc{};
    BaAtomic atomic{};
    ZrObjBike bike{};
    std::map<const ZrRiderSeq*, int> stepsLeft;
    // With 2, the first step after a start answers 1 and the second answers 0, which ends the
    // sequence.
    int stepsPerSequence = 2;
    std::vector<std::string> log;
    // The seam lambdas capture nothing, so they reach the running fixture through this pointer.
    // SetUp sets it before it installs them.
    static RiderAnimTest* current;

    void SetUp() override {
        current = this;
        ASSERT_EQ(BaEngineStart(), 1);
        ZrBikeSeamsReset();
        for (int i = 0; i < zrRIDERSEQUENCES; ++i) {
            seqs[i].numKeys = 5;
            rider.sequences[i] = &seqs[i];
            rider.speedFactors[i] = 1.0f;
        }
        bike.riderDesc = &rider;
        bike.riderAtomic = &atomic;  // rider on: frames both null
        bike.bikeDesc = &desc;
        desc.physics[zrBIKEFRONTBRAKETORQUE] = 1.0f;
        desc.physics[zrBIKEBACKBRAKETORQUE] = 1.0f;
        bike.front.inertia = bike.rear.inertia = 1.0f;
        upright();
        _zrgGGlobals.fFrameTime = 0.1f;
        ZrBikeSeams* s = ZrBikeSeamsGet();
        s->RiderSeqStart = [](const ZrRiderSeq* seq, BaAtomic*) {
            current->stepsLeft[seq] = current->stepsPerSequence;
            current->log.push_back("start " + std::to_string(current->id(seq)));
        };
        s->RiderSeqStep = [](const ZrRiderSeq* seq, BaAtomic*, float) { return --current->stepsLeft[seq] > 0 ? 1 : 0; };
        s->RiderSeqSetPosition = [](const ZrRiderSeq* seq, BaAtomic*, float) {
            current->log.push_back("pose " + std::to_string(current->id(seq)));
        };
    }
    // The seams and the frame time are global, so they are put back here, or the next test would
    // inherit them.
    void TearDown() override {
        ZrBikeSeamsReset();
        _zrgGGlobals.fFrameTime = 0.0f;
        BaEngineStop();
    }
    // Pointer subtraction, valid only for elements of seqs. A null sequence must not get here.
    int id(const ZrRiderSeq* seq) const { return int(seq - seqs); }
    void upright() {
        bike.rear.matrix.right = {1.0f, 0.0f, 0.0f};
        bike.rear.matrix.up = {0.0f, 1.0f, 0.0f};
        bike.rear.matrix.at = {0.0f, 0.0f, 1.0f};
    }
    void motion(float spin, float speed) {
        bike.rear.spin = spin;
        bike.rear.motion.velocity = {0.0f, 0.0f, speed};
    }
    // Enters a state through the bike's own setter instead of writing riderState, so whatever
    // entering involves is exercised too.
    void in(int32_t state) { ZrObjBikeSetRiderAnim(&bike, state); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ZrObjBikeRiderAnimUpdate(&bike);
    }
};
RiderAnimTest* RiderAnimTest::current = nullptr;

TEST_F(RiderAnimTest, MovingStatesFollowSpinAndSpeedWithHysteresis) {
    // Each row is one frame from a given state. Waiting ends above a spin of 1, not at it. Slow
    // riding turns to fast above 40 and fast turns back below 30, so 35 keeps whichever state is
    // current. Stopping needs both a low spin and a low speed: 2.0 with 0.5 stops, while raising
    // either one keeps the rider rolling.
    struct Case {
        int32_t from;
        float spin, speed;
        int32_t to;
    } cases[] = {
        {zrRIDERWAITING, 1.0f, 0.0f, zrRIDERWAITING},
        {zrRIDERWAITING, 1.5f, 0.0f, zrRIDERSTOPTOSLOW},
        {zrRIDERSLOWMOVE, 2.0f, 0.5f, zrRIDERSLOWTOSTOPSYNCOUT},
        {zrRIDERSLOWMOVE, 2.0f, 1.5f, zrRIDERSLOWMOVE},  // rolling on
        {zrRIDERSLOWMOVE, 3.0f, 0.5f, zrRIDERSLOWMOVE},
        {zrRIDERSLOWMOVE, 35.0f, 10.0f, zrRIDERSLOWMOVE},  // between 30 and 40
        {zrRIDERSLOWMOVE, 40.0f, 10.0f, zrRIDERSLOWMOVE},
        {zrRIDERSLOWMOVE, 40.5f, 10.0f, zrRIDERSLOWTOFASTSYNCIN},
        {zrRIDERFASTMOVE, 35.0f, 10.0f, zrRIDERFASTMOVE},
        {zrRIDERFASTMOVE, 30.0f, 10.0f, zrRIDERFASTMOVE},
        {zrRIDERFASTMOVE, 29.5f, 10.0f, zrRIDERFASTTOSLOWSYNCIN},
        {zrRIDERFASTMOVE, 0.0f, 0.0f, zrRIDERFASTTOSLOWSYNCIN},
        {zrRIDERLOOKLEFT, 50.0f, 10.0f, zrRIDERLOOKLEFT},  // not driven by the machine
        {zrRIDERWIN, 0.0f, 0.0f, zrRIDERWIN},
    };
    for (const Case& c : cases) {
        in(c.from);
        motion(c.spin, c.speed);
        frames(1);
        EXPECT_EQ(bike.riderState, c.to) << c.from << " at " << c.spin << ", " << c.speed;
    }
}

TEST_F(RiderAnimTest, PullingAwayBlendsIntoSlowRiding) {
    // 0.125 is exact in binary, so eight frames add up to exactly 1.0 and the boundary can be
    // tested. Sums of 0.1 would carry rounding.
    _zrgGGlobals.fFrameTime = 0.125f;
    in(zrRIDERWAITING);
    motion(2.0f, 2.0f);
    frames(1);
    EXPECT_EQ(bike.riderState, zrRIDERSTOPTOSLOW);
    EXPECT_EQ(log.back(), "start 1");
    frames(2);  // the sequence runs out
    EXPECT_EQ(bike.riderState, zrRIDERSTOPTOSLOWSYNCIN);
    EXPECT_EQ(bike.riderSeq, &seqs[zrRIDERSLOWMOVE]);  // SLOW_MOVE's keys are shown
    EXPECT_FLOAT_EQ(bike.poseFrom, 2.0f);              // 5 keys / 2
    EXPECT_FLOAT_EQ(bike.posePos, 0.0f);
    frames(8);  // exactly 1.0 is not yet past the end
    EXPECT_EQ(bike.riderState, zrRIDERSTOPTOSLOWSYNCIN);
    frames(1);
    EXPECT_EQ(bike.riderState, zrRIDERSLOWMOVE);
    // The ninth frame would give 1.125; the position is held at 1.0 instead.
    EXPECT_FLOAT_EQ(bike.posePos, 1.0f);
    EXPECT_EQ(bike.riderSeq, &seqs[zrRIDERSLOWMOVE]);
}

TEST_F(RiderAnimTest, SpeedingUpSeeksToTheRoundedPoseThenBlendsIntoFastRiding) {
    in(zrRIDERSLOWMOVE);
    motion(45.0f, 10.0f);
    frames(1);
    ASSERT_EQ(bike.riderState, zrRIDERSLOWTOFASTSYNCIN);
    EXPECT_FLOAT_EQ(bike.posePos, 2.0f);  // upright: the lean pose is the middle
    EXPECT_FLOAT_EQ(bike.poseTo, 2.0f);
    frames(1);  // already there
    EXPECT_EQ(bike.riderState, zrRIDERSLOWTOFAST);
    EXPECT_FLOAT_EQ(bike.poseTo, 2.999f);
    rider.speedFactors[zrRIDERSLOWTOFAST] = 4.0f;  // 0.4 a frame
    // Two frames go from 2.0 to 2.4 and 2.8, still short of 2.999.
    frames(2);
    EXPECT_EQ(bike.riderState, zrRIDERSLOWTOFAST);
    frames(1);  // 2.0 + 1.2 passes 2.999: ends exactly on it
    EXPECT_EQ(bike.riderState, zrRIDERSLOWTOFASTSYNCOUT);
    EXPECT_EQ(bike.riderSeq, &seqs[zrRIDERFASTMOVE]);
    // Ten steps of 0.1 land near 1.0 with rounding, so an eleventh makes sure the blend is over.
    // Spin is still 45, so fast riding then holds.
    frames(11);
    EXPECT_EQ(bike.riderState, zrRIDERFASTMOVE);
}

TEST_F(RiderAnimTest, SeekEndsExactlyOnItsTargetFromEitherSide) {
    // A factor of 4 at 0.1 seconds moves 0.4 a call: 1.0, 1.4, 1.8, then 2.2 would pass the
    // target. From 3.0 the same happens downwards.
    rider.speedFactors[zrRIDERFASTTOSLOWSYNCIN] = 4.0f;
    for (float start : {1.0f, 3.0f}) {
        in(zrRIDERFASTTOSLOWSYNCIN);
        // Written after entering the state, so these values replace whatever entering left there.
        bike.posePos = start;
        bike.poseTo = 2.0f;
        EXPECT_EQ(ZrObjBikeRiderSeekPose(&bike), 1);
        EXPECT_FLOAT_EQ(bike.posePos, start < 2.0f ? 1.4f : 2.6f);
        EXPECT_EQ(ZrObjBikeRiderSeekPose(&bike), 1);
        EXPECT_EQ(ZrObjBikeRiderSeekPose(&bike), 0);
        // Compared exactly, without float tolerance, because the seek has to land on the target
        // itself.
        EXPECT_EQ(bike.posePos, 2.0f);
    }
}

TEST_F(RiderAnimTest, SpecialsStartOnlyFromFastRidingAndReturnToIt) {
    // None of these is fast riding, so the request must answer 0 and leave the state as it was.
    for (int32_t state : {zrRIDERSLOWMOVE, zrRIDERSYNCOUT, zrRIDERSLOWTOFASTSYNCOUT, zrRIDERWAITING}) {
        in(state);
        EXPECT_EQ(ZrObjBikeRiderSpecial(&bike, zrRIDERWIN), 0) << state;
        EXPECT_EQ(bike.riderState, state);
    }
    _zrgGGlobals.fFrameTime = 0.125f;
    in(zrRIDERFASTMOVE);
    motion(50.0f, 20.0f);
    bike.posePos = 3.5f;
    // An odd count shows that the middle key comes from whole-number division: 7 / 2 gives 3, not
    // 3.5.
    seqs[zrRIDERFASTMOVE].numKeys = 7;
    ASSERT_EQ(ZrObjBikeRiderSpecial(&bike, zrRIDERANNOYED), 1);
    EXPECT_EQ(bike.riderState, zrRIDERSYNCIN);
    EXPECT_FLOAT_EQ(bike.poseTo, 3.0f);  // 7 keys / 2
    EXPECT_EQ(bike.specialReturn, uint32_t(zrRIDERFASTMOVE));
    frames(4);  // 3.5 down to 3.0 at 0.125 a frame
    EXPECT_EQ(bike.riderState, zrRIDERANIMATE);
    EXPECT_EQ(bike.riderSeq, &seqs[zrRIDERANNOYED]);
    EXPECT_EQ(log.back(), "start 12");
    frames(2);
    EXPECT_EQ(bike.riderState, zrRIDERSYNCOUT);
    EXPECT_EQ(bike.riderSeq, &seqs[zrRIDERFASTMOVE]);
    // As in the pull-away blend, eight frames reach exactly 1.0 and the ninth finishes.
    frames(8);
    EXPECT_EQ(bike.riderState, zrRIDERSYNCOUT);
    frames(1);
    EXPECT_EQ(bike.riderState, zrRIDERFASTMOVE);
}

TEST_F(RiderAnimTest, MissingSequencesEndAndAStateWithoutSpeedCompletesAtOnce) {
    // A stop whose blend has no speed and whose sequence has no keys: the
    // rider still gets back to waiting instead of braking for good.
    rider.speedFactors[zrRIDERSLOWTOSTOPSYNCOUT] = 0.0f;
    // The state can still be entered without a sequence; it then shows none and counts as ended on
    // its next frame.
    rider.sequences[zrRIDERSLOWTOSTOP] = nullptr;
    in(zrRIDERSLOWMOVE);
    motion(0.0f, 0.0f);
    frames(1);
    EXPECT_EQ(bike.riderState, zrRIDERSLOWTOSTOPSYNCOUT);
    frames(1);
    EXPECT_EQ(bike.riderState, zrRIDERSLOWTOSTOP);
    EXPECT_EQ(bike.riderSeq, nullptr);
    // Cleared so that the comparison below sees only what the last transition starts: sequence 0,
    // the waiting one.
    log.clear();
    frames(1);
    EXPECT_EQ(bike.riderState, zrRIDERWAITING);
    EXPECT_EQ(log, std::vector<std::string>{"start 0"});

    // A seek without speed lands on its target at once.
    rider.speedFactors[zrRIDERFASTTOSLOW] = 0.0f;
    in(zrRIDERFASTTOSLOW);
    bike.posePos = 0.0f;
    bike.poseTo = 2.999f;
    frames(1);
    EXPECT_EQ(bike.riderState, zrRIDERFASTTOSLOWSYNCOUT);
}

TEST_F(RiderAnimTest, LeanPoseMovesWithSteeringAndLean) {
    bike.steerInput = 0.5f;
    EXPECT_FLOAT_EQ(ZrObjBikeRiderLeanPose(&bike), 2.0f);  // upright
    // At 60 degrees c is 0.5, so the lean term is 4 * 0.5 = 2. Steering 0.5 then gives about
    // 0.0001 and steering -0.5 about 3.9999, both within key positions 0 to 4 of a five-key
    // sequence. Upright the term is 0, so steering alone changes nothing.
    const float c = std::cos(float(M_PI) / 3.0f), s = std::sin(float(M_PI) / 3.0f);
    bike.rear.matrix.right = {c, s, 0.0f};
    bike.rear.matrix.up = {-s, c, 0.0f};
    EXPECT_NEAR(ZrObjBikeRiderLeanPose(&bike), 2.0f + 4.0f * (1.0f - c) * (0.5f * -1.9999f), 1e-5f);
    bike.steerInput = -0.5f;
    EXPECT_NEAR(ZrObjBikeRiderLeanPose(&bike), 2.0f + 4.0f * (1.0f - c) * (-0.5f * -1.9999f), 1e-5f);
}

TEST_F(RiderAnimTest, BrakesAreHeldWhileWaitingAndStopping) {
    for (int32_t state = 0; state < zrRIDERSEQUENCES; ++state) {
        in(state);
        // Reset for each state, since a held brake has already changed the spin in an earlier
        // round.
        bike.front.spin = bike.rear.spin = 5.0f;
        ZrObjBikeHoldBrakes(&bike);
        const bool held = state == zrRIDERWAITING || state == zrRIDERSLOWTOSTOP || state == zrRIDERSLOWTOSTOPSYNCOUT;
        EXPECT_FLOAT_EQ(bike.front.spin, held ? 4.0f : 5.0f) << state;
        EXPECT_FLOAT_EQ(bike.rear.spin, held ? 4.0f : 5.0f) << state;
    }
}

}  // namespace
