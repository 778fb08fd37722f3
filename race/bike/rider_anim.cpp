// The rider's state machine: which of the rider's sequences plays, at which
// pose, and when to change, from the bike's own motion.
#include <cmath>

#include "engine/maths/maths.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/bike/bike_seams.h"
#include "world/riders/riders.h"

namespace {

// Going fast takes a spin above 40 and going slow again one below 30, so a spin wavering in
// between does not flip the rider back and forth.
constexpr float kPullAwaySpin = 1.0f;
constexpr float kStopSpin = 3.0f;
constexpr float kStopSpeed = 1.0f;
constexpr float kFastSpin = 40.0f;
constexpr float kSlowSpin = 30.0f;

// Goes by the state, not by the sequence on show, and the two can differ during a blend. A result
// of 0 makes the pose functions below finish at once.
float speedFactor(const ZrObjBike* bike) {
    if (!bike->riderDesc || bike->riderState < 0 || bike->riderState >= zrRIDERSEQUENCES) return 0.0f;
    return bike->riderDesc->speedFactors[bike->riderState];
}

const ZrRiderSeq* sequenceOf(const ZrObjBike* bike, int32_t id) {
    if (!bike->riderDesc || id < 0 || id >= zrRIDERSEQUENCES) return nullptr;
    return bike->riderDesc->sequences[id];
}

// Half the keys of the sequence shown, as a whole number.
float middle(const ZrObjBike* bike) { return bike->riderSeq ? float(bike->riderSeq->numKeys / 2) : 0.0f; }
// For a sequence that need not be on show; 5 keys give 2.
float middleOf(const ZrObjBike* bike, int32_t id) {
    const ZrRiderSeq* seq = sequenceOf(bike, id);
    return seq ? float(seq->numKeys / 2) : 0.0f;
}

float roundPose(float x) { return std::floor(x + 0.5f); }

void showPose(ZrObjBike* bike, float position) {
    if (bike->riderSeq && bike->riderAtomic) ZrBikeSeamsGet()->RiderSeqSetPosition(bike->riderSeq, bike->riderAtomic, position);
}

// For sequences that play by time: sets state and sequence, then rewinds nothing itself but tells
// the seam to start. Without a rider model the state still changes.
void start(ZrObjBike* bike, int32_t id) {
    ZrObjBikeSetRiderAnim(bike, id);
    if (bike->riderSeq && bike->riderAtomic) ZrBikeSeamsGet()->RiderSeqStart(bike->riderSeq, bike->riderAtomic);
}

float length(const BaVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// Sets state and sequence together. A caller that wants a blend state with this sequence on show
// must overwrite riderState afterwards.
void ZrObjBikeSetRiderAnim(ZrObjBike* bike, int32_t id) {
    bike->riderState = id;
    bike->riderSeq = sequenceOf(bike, id);
}

// Nonzero while the sequence runs. Without a sequence or model it reports the end, so the state
// machine moves on instead of waiting.
int ZrObjBikeRiderSeqStep(ZrObjBike* bike) {
    if (!bike->riderSeq || !bike->riderAtomic) return 0;
    return ZrBikeSeamsGet()->RiderSeqStep(bike->riderSeq, bike->riderAtomic, _zrgGGlobals.fFrameTime);
}

// Here posePos is the pose itself, moved towards poseTo and snapped to it on arrival. With a step
// of 0.2, 2.3 goes to 2.1, then past 2, so it becomes 2 and the result is 0.
int ZrObjBikeRiderSeekPose(ZrObjBike* bike) {
    const float factor = speedFactor(bike);
    int running = 1;
    if (factor == 0.0f) {
        running = 0;
    } else {
        const float step = factor * _zrgGGlobals.fFrameTime;
        if (bike->posePos < bike->poseTo) {
            bike->posePos += step;
            if (bike->posePos >= bike->poseTo) running = 0;
        } else if (bike->posePos > bike->poseTo) {
            bike->posePos -= step;
            if (bike->posePos <= bike->poseTo) running = 0;
        } else {
            running = 0;
        }
    }
    if (!running) bike->posePos = bike->poseTo;
    showPose(bike, bike->posePos);
    return running;
}

// Here posePos is the share of the way from poseFrom to poseTo, so it must be set to 0 before the
// first call. From 2 to 3 at a share of 0.25 the pose is 2.25. Callers may move either end between
// calls.
int ZrObjBikeRiderBlendPose(ZrObjBike* bike) {
    const float factor = speedFactor(bike);
    int running = 1;
    if (factor == 0.0f) {
        bike->posePos = 1.0f;
        running = 0;
    } else {
        bike->posePos += factor * _zrgGGlobals.fFrameTime;
        if (bike->posePos > 1.0f) {
            bike->posePos = 1.0f;
            running = 0;
        }
    }
    showPose(bike, bike->poseFrom + (bike->poseTo - bike->poseFrom) * bike->posePos);
    return running;
}

// b is the up axis the wheel would have without roll, so upDotB is the cosine of the lean. Upright
// or without steering the pose is 2. With a cosine of 0.75 and steering at -1 it is 2 + 4 x 0.25 x
// 1.9999 = 3.9999; at +1 it is 0.0001.
float ZrObjBikeRiderLeanPose(const ZrObjBike* bike) {
    const BaMatrix& m = bike->rear.matrix;
    const BaVector flat = {m.right.x, 0.0f, m.right.z};
    BaVector h{};
    BaVectorNormalise(&h, &flat);
    const BaVector cross = {m.at.y * h.z - m.at.z * h.y, m.at.z * h.x - m.at.x * h.z, m.at.x * h.y - m.at.y * h.x};
    BaVector b{};
    BaVectorNormalise(&b, &cross);
    const float upDotB = m.up.x * b.x + m.up.y * b.y + m.up.z * b.z;
    return 2.0f + 4.0f * (1.0f - upDotB) * (bike->steerInput * -1.9999f);
}

// Accepted just from the fast-move state, otherwise 0. That sequence stays on show while the pose
// seeks its middle, starting from the lean that the state stores in posePos; then the special one
// starts.
int ZrObjBikeRiderSpecial(ZrObjBike* bike, int32_t id) {
    if (!bike || bike->riderState != zrRIDERFASTMOVE) return 0;
    bike->specialReturn = zrRIDERFASTMOVE;
    bike->specialAnim = uint32_t(id);
    bike->riderState = zrRIDERSYNCIN;
    bike->poseTo = middleOf(bike, zrRIDERFASTMOVE);
    return 1;
}

// Full brakes while halting or standing. They let go once the update leaves the waiting state.
void ZrObjBikeHoldBrakes(ZrObjBike* bike) {
    const int32_t s = bike->riderState;
    if (s == zrRIDERWAITING || s == zrRIDERSLOWTOSTOP || s == zrRIDERSLOWTOSTOPSYNCOUT) ZrObjBikeBrake(bike, 1.0f);
}

// Handles one state per call. Changes between sequences pass through blend states, so the pose
// does not jump: the old pose is brought to a point the next sequence can start from, and
// afterwards blended to the current lean.
void ZrObjBikeRiderAnimUpdate(ZrObjBike* bike) {
    const float spin = bike->rear.spin;
    const float speed = length(bike->rear.motion.velocity);
    switch (bike->riderState) {
    case zrRIDERWAITING:
        if (spin > kPullAwaySpin) start(bike, zrRIDERSTOPTOSLOW);
        break;
    case zrRIDERSTOPTOSLOW:
        if (!ZrObjBikeRiderSeqStep(bike)) {
            // The sequence has to change before middle() is called, since that reads the one on
            // show. The state names the blend, not the sequence.
            bike->riderSeq = sequenceOf(bike, zrRIDERSLOWMOVE);
            bike->riderState = zrRIDERSTOPTOSLOWSYNCIN;
            bike->posePos = 0.0f;
            bike->poseFrom = middle(bike);
        }
        break;
    case zrRIDERSTOPTOSLOWSYNCIN:
        // Worked out anew on each update, so the blend ends on the lean of that moment.
        bike->poseTo = ZrObjBikeRiderLeanPose(bike);
        if (!ZrObjBikeRiderBlendPose(bike)) bike->riderState = zrRIDERSLOWMOVE;
        break;
    case zrRIDERSLOWMOVE: {
        const float lean = ZrObjBikeRiderLeanPose(bike);
        showPose(bike, lean);
        // Both tests are needed: a locked rear wheel has no spin while the bike still slides.
        if (spin < kStopSpin && speed < kStopSpeed) {
            bike->riderState = zrRIDERSLOWTOSTOPSYNCOUT;
            bike->posePos = 0.0f;
            bike->poseTo = middle(bike);
        } else if (spin > kFastSpin) {
            bike->riderState = zrRIDERSLOWTOFASTSYNCIN;
            bike->posePos = lean;
            // The change to fast starts from a whole pose, so a lean of 2.3 is first brought to 2.
            bike->poseTo = roundPose(lean);
        }
        break;
    }
    case zrRIDERSLOWTOSTOPSYNCOUT:
        bike->poseFrom = ZrObjBikeRiderLeanPose(bike);
        if (!ZrObjBikeRiderBlendPose(bike)) start(bike, zrRIDERSLOWTOSTOP);
        break;
    case zrRIDERSLOWTOSTOP:
        if (!ZrObjBikeRiderSeqStep(bike)) start(bike, zrRIDERWAITING);
        break;
    case zrRIDERSLOWTOFASTSYNCIN:
        if (!ZrObjBikeRiderSeekPose(bike)) {
            ZrObjBikeSetRiderAnim(bike, zrRIDERSLOWTOFAST);
            bike->poseFrom = bike->posePos = bike->poseTo;
            // Plays the stretch from one whole pose to just short of the next, such as 2 to 2.999.
            // poseFrom keeps the 2 as the start of the blend that follows.
            bike->poseTo += 0.999f;
        }
        break;
    case zrRIDERSLOWTOFAST:
        if (!ZrObjBikeRiderSeekPose(bike)) {
            ZrObjBikeSetRiderAnim(bike, zrRIDERFASTMOVE);
            // Must follow the call above, which sets the state to fast move; its sequence stays on
            // show during the blend.
            bike->riderState = zrRIDERSLOWTOFASTSYNCOUT;
            bike->posePos = 0.0f;
        }
        break;
    case zrRIDERSLOWTOFASTSYNCOUT:
        bike->poseTo = ZrObjBikeRiderLeanPose(bike);
        if (!ZrObjBikeRiderBlendPose(bike)) ZrObjBikeSetRiderAnim(bike, zrRIDERFASTMOVE);
        break;
    case zrRIDERFASTMOVE: {
        const float lean = ZrObjBikeRiderLeanPose(bike);
        showPose(bike, lean);
        // Kept up to date because both ways out, slowing down and a special, seek from posePos.
        bike->posePos = lean;
        if (spin < kSlowSpin) {
            bike->riderState = zrRIDERFASTTOSLOWSYNCIN;
            bike->poseTo = roundPose(lean);
        }
        break;
    }
    case zrRIDERFASTTOSLOWSYNCIN:
        if (!ZrObjBikeRiderSeekPose(bike)) {
            ZrObjBikeSetRiderAnim(bike, zrRIDERFASTTOSLOW);
            bike->poseFrom = bike->posePos = bike->poseTo;
            bike->poseTo += 0.999f;
        }
        break;
    case zrRIDERFASTTOSLOW:
        if (!ZrObjBikeRiderSeekPose(bike)) {
            ZrObjBikeSetRiderAnim(bike, zrRIDERSLOWMOVE);
            bike->riderState = zrRIDERFASTTOSLOWSYNCOUT;
            bike->posePos = 0.0f;
        }
        break;
    case zrRIDERFASTTOSLOWSYNCOUT:
        bike->poseTo = ZrObjBikeRiderLeanPose(bike);
        if (!ZrObjBikeRiderBlendPose(bike)) ZrObjBikeSetRiderAnim(bike, zrRIDERSLOWMOVE);
        break;
    case zrRIDERSYNCIN:
        if (!ZrObjBikeRiderSeekPose(bike)) {
            // Remembers the middle pose, from which the rider blends back to the lean after the
            // special. start() puts the special's id in riderState, so the animate state is set
            // after it.
            bike->poseFrom = bike->poseTo;
            start(bike, int32_t(bike->specialAnim));
            bike->riderState = zrRIDERANIMATE;
        }
        break;
    case zrRIDERANIMATE:
        if (!ZrObjBikeRiderSeqStep(bike)) {
            ZrObjBikeSetRiderAnim(bike, int32_t(bike->specialReturn));
            bike->riderState = zrRIDERSYNCOUT;
            bike->posePos = 0.0f;
        }
        break;
    case zrRIDERSYNCOUT:
        bike->poseTo = ZrObjBikeRiderLeanPose(bike);
        if (!ZrObjBikeRiderBlendPose(bike)) ZrObjBikeSetRiderAnim(bike, int32_t(bike->specialReturn));
        break;
    case zrRIDERCRASH:
    case zrRIDERCRASHTWITCH:
        // The result is ignored: the end of the sequence does not end the crash, being back on the
        // bike does.
        ZrObjBikeRiderSeqStep(bike);
        if (ZrObjBikeIsRiderOn(bike)) start(bike, zrRIDERWAITING);
        break;
    default:
        break;
    }
}
