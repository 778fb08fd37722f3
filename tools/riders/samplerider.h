// The sample rider "pilot" and the rider models every rider shares.
//
// <folder>riders\pilot.rem holds
//   database.ddb  "rider" (one row: name, texture "pilot"), "riderani" (the
//                 keys of all 24 sequences: sequence, from, to, time) and
//                 "riderspe" (sequence, speed)
//   tex0.dic      the rider's texture "pilot"
//   logo.bmp      the rider's menu picture
//   name.wav      the rider's name sound
// The data root's "common\" folder holds the race models male1.dff to male5.dff and
// female1.dff to female5.dff (finest first; one atomic each, five key
// shapes: 0 seated, 1 leaning, 2 tucked, 3 standing, 4 arms up; placed by
// their root frame at the bike's seat), the collision model mancol.dff
// (atomics on frames 0 body, 1 head, 2 and 3 arms, 4 legs), the blob
// shadow's pictures shadow.bmp and shadowm.bmp and the exhaust smoke's
// smoke.bmp and smokmsk.bmp; its "uidata\riders\"
// folder holds the menu models male.dff and female.dff.
#pragma once

#define ktSAMPLERIDERNAME "pilot"
#define ktSAMPLERIDERTITLE "Pilot"

// Key shapes of the rider models.
enum {
    ktRIDERSEATED = 0,
    ktRIDERLEANING = 1,
    ktRIDERTUCKED = 2,
    ktRIDERSTANDING = 3,
    ktRIDERARMSUP = 4,
    ktRIDERPOSES = 5,
};

// Writes the rider archive, the shared models (and the race's common clump
// "normal.dff") and the shadow and smoke pictures (the folder ends in a
// separator and holds "riders", "common" and "uidata/riders" folders). 1, or
// 0 with a reason in *error.
int KtSampleRiderWriteData(const char* folder, const char** error);

// The second sample rider "scout" in a green suit: only its archive
// <folder>riders\scout.rem (it shares pilot's models).
#define ktSECONDRIDERNAME "scout"
#define ktSECONDRIDERTITLE "Scout"
int KtSecondRiderWriteArchive(const char* folder, const char** error);
