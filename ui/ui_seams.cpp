/*
 * Turns an array of ZrProp settings into a UiProps list on the stack, has UiPropsRead fill the
 * settings' variables from the named file, and installs that reader in the application's PropsRead
 * seam.
 */
#include "ui/ui_seams.h"

#include "race/app/seams.h"
#include "ui/core/props.h"

int UiPropsReadSettings(const ZrProp* props, int32_t count, const char* fileName) {
    if (!fileName || (count > 0 && !props)) return 0;
    if (count > uiMAXPROPS) count = uiMAXPROPS;
    UiProps list;
    // One slot per possible setting, indexed like props, so each List passed to UiPropsAdd keeps
    // its storage until UiPropsRead returns.
    UiListPropValues values[uiMAXPROPS];
    list.nCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ZrProp& p = props[i];
        UiListPropValues* v = nullptr;
        if (p.type == zrPROPLIST) {
            v = &values[i];
            v->nCount = 0;
            for (int32_t k = 0; p.values && k < p.valueCount && k < uiMAXLISTPROPVALUES; ++k)
                v->pairs[v->nCount++] = UiListPropValue{p.values[k].value, p.values[k].name};
        }
        if (p.name) UiPropsAdd(&list, p.name, p.type, p.variable, 1, v, p.type == zrPROPSTRING ? p.size : 0);
    }
    return UiPropsRead(&list, fileName);
}

void UiSeamsInstall() { ZrAppSeamsGet()->PropsRead = UiPropsReadSettings; }
