// Class "Base": the generic messages every class passes on to it.
#include <cstdio>
#include <cstring>

#include "engine/memory/memory.h"
#include "ui/core/props.h"
#include "ui/core/ui.h"

namespace {

void baseCreate(UiObj* o) {
    o->oiId = -1;
    // uiSAVE writes the whole name field, so the bytes after the terminator are cleared too.
    std::memset(o->sId, 0, sizeof o->sId);
    std::snprintf(o->sId, sizeof o->sId, "%s", "BASE_OBJECT");
    o->opNext = o->opPrev = o->opChild = o->opParent = nullptr;
    o->nUser[0] = o->nUser[1] = o->nUser[2] = 0;
}

// Appends, so siblings stay in the order they were added. The child must not be in another list:
// its old links are overwritten, not undone.
void addChild(UiObj* o, UiObj* child) {
    if (!child) return;
    UiObj* last = o->opChild;
    while (last && last->opNext) last = last->opNext;
    child->opParent = o;
    child->opNext = nullptr;
    child->opPrev = last;
    if (last)
        last->opNext = child;
    else
        o->opChild = child;
}

// Unlinks without freeing; the child keeps its own children. Without opPrev the list head moves
// only when the child really is o's first, so an object that was never added changes nothing in o.
void removeChild(UiObj* o, UiObj* child) {
    if (!child) return;
    if (child->opPrev)
        child->opPrev->opNext = child->opNext;
    else if (o->opChild == child)
        o->opChild = child->opNext;
    if (child->opNext) child->opNext->opPrev = child->opPrev;
    child->opNext = child->opPrev = child->opParent = nullptr;
}

int writeDefine(UiObj* o, BaStream* stream) {
    if (o->nClass == uiCLASSAPPLICATION) return 0;
    char name[2 * uiOBJNAMESIZE];
    std::snprintf(name, sizeof name, "%.*s%.*s", uiOBJNAMESIZE - 1,
                  o->opApplication ? o->opApplication->sId : "", uiOBJNAMESIZE - 1, o->sId);
    char line[2 * uiOBJNAMESIZE + 64];
    const int n = std::snprintf(line, sizeof line, "#define %-40s    %i\r\n", name, o->oiId);
    if (n > 0) UiStreamWrite(stream, line, uint32_t(n));
    return 0;
}

}  // namespace

// Answers go out through b; the return value is 0 for each message, which lets a tree send go on
// to the next object. Unknown messages are ignored.
int32_t UiObjBaseProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    switch (message) {
    case uiCREATE:
        baseCreate(o);
        return 0;
    case uiDESTROY:
        // The application must drop its references to o while o still exists; the record is freed
        // next, and o may not be used after this message.
        if (_uiGApplicationForget && o->opApplication) _uiGApplicationForget(o->opApplication, o);
        BaMemoryFree(o);
        return 0;
    case uiADDCHILD:
        addChild(o, static_cast<UiObj*>(b));
        return 0;
    case uiREMOVECHILD:
        removeChild(o, static_cast<UiObj*>(b));
        return 0;
    case uiDUMP:
        std::printf("Addr=%i, Type=%i, Proc=%i, Next=%i, Prev=%i, Child=%i\n",
                    int(reinterpret_cast<intptr_t>(o)), o->nClass,
                    int(reinterpret_cast<intptr_t>(o->pProc)), int(reinterpret_cast<intptr_t>(o->opNext)),
                    int(reinterpret_cast<intptr_t>(o->opPrev)), int(reinterpret_cast<intptr_t>(o->opChild)));
        std::printf("    App=%i, oiId=%i, sId='%.*s'\n", int(reinterpret_cast<intptr_t>(o->opApplication)),
                    o->oiId, uiOBJNAMESIZE - 1, o->sId);
        return 0;
    case uiSAVE: {
        auto* stream = static_cast<BaStream*>(b);
        UiStreamWrite(stream, &o->nClass, 4);
        UiStreamWrite(stream, &o->oiId, 4);
        UiStreamWrite(stream, o->sId, uiOBJNAMESIZE);
        return 0;
    }
    case uiLOAD: {
        auto* stream = static_cast<BaStream*>(b);
        // The class number that uiSAVE wrote first is not read here: the caller must have taken it
        // from the stream already.
        UiStreamRead(stream, &o->oiId, 4);
        UiStreamRead(stream, o->sId, uiOBJNAMESIZE);
        o->sId[uiOBJNAMESIZE - 1] = '\0';
        return 0;
    }
    case uiCOPY: {
        auto* source = static_cast<const UiObj*>(b);
        if (!source) return 0;
        // Only the name and the user words are copied; id, links, class and application stay those
        // of o.
        std::memcpy(o->sId, source->sId, sizeof o->sId);
        o->sId[uiOBJNAMESIZE - 1] = '\0';
        std::memcpy(o->nUser, source->nUser, sizeof o->nUser);
        return 0;
    }
    case uiWRITEDEFINE:
        return writeDefine(o, static_cast<BaStream*>(b));
    case uiFINDID:
        // A later match overwrites an earlier one, so a search through the tree ends with the last
        // object that has the id.
        if (o->oiId == a && b) *static_cast<UiObj**>(b) = o;
        return 0;
    case uiISCLASS:
        // Writes only a yes, so the caller sets the answer to 0 beforehand.
        if (a == uiCLASSBASE && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiGETFLAGS:
        if (b) {
            uint32_t& flags = *static_cast<uint32_t*>(b);
            // Other bits are kept: 0x4F becomes 0xF80, and 0x10 would stay set.
            flags &= ~uint32_t(0x1 | 0x2 | 0x4 | 0x8 | 0x40);
            flags |= 0x80 | 0x100 | 0x200 | 0x400 | 0x800;
        }
        return 0;
    case uiGETPROPS: {
        auto* props = static_cast<UiProps*>(b);
        if (!props) return 0;
        // The list keeps pointers into this object, so it must not be used after the object is
        // destroyed.
        UiPropsAdd(props, "ID Name", uiPROPSTRING, o->sId, 1, nullptr, uiOBJNAMESIZE);
        UiPropsAdd(props, "ID Value", uiPROPINTEGER, &o->oiId, 0, nullptr, 0);
        if (o->nClass >= 0 && o->nClass < uiNUMCLASSES)
            UiPropsAdd(props, "Type", uiPROPSTRING, UiObjClassTable[o->nClass].sName, 0, nullptr,
                       uiCLASSNAMESIZE);
        return 0;
    }
    default:
        return 0;
    }
}
