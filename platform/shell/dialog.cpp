// The driver-choice dialog: shown only when the display device offers more
// than one driver.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/device.h"
#include "engine/memory/memory.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"

namespace {

// The prompt per language index, Windows-1252 text.
const char kPrompts[piLANGUAGECOUNT][psDIALOGPROMPTSIZE] = {
    "Please select the device to use:",
    "S\xE9lectionnez le dispositif de graphisme",
    "Grafikger\xE4t ausw\xE4hlen:",
    "Selezionare un dispositivo grafico:",
    "Seleccione dispositivo de gr\341ficos:",  // in octal: a hex escape would go on into the f
    "Please select graphics device:",
    "Please select graphics device:",
};

// Windows-1252 to UTF-8 for SDL; the characters of the Latin-1 range map
// straight, the few others become '?'.
std::string ToUtf8(const char* text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < limit && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

// The player chooses by pressing one of the message box's buttons, one per
// driver, Enter choosing the device's own. Without a display the device's
// choice stands.
int32_t MessageBoxRunner(PsDeviceDialog* dialog) {
    PsDeviceSelectDialogProc(dialog, psDIALOGINIT, 0, 0);
    if (HwHasDisplay() && dialog->itemCount > 0) {
        std::string texts[psDIALOGMAXDRIVERS];
        SDL_MessageBoxButtonData buttons[psDIALOGMAXDRIVERS];
        for (int32_t i = 0; i < dialog->itemCount; ++i) {
            texts[i] = ToUtf8(dialog->itemText[i], baDEVICEDRIVERINFOSIZE);
            buttons[i].flags = i == dialog->currentItem ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
            buttons[i].buttonid = i;
            buttons[i].text = texts[i].c_str();
        }
        const std::string prompt = ToUtf8(dialog->prompt, sizeof dialog->prompt);
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.window = HwWindowGetSdl(PiGetWindow());
        box.title = "Device Selection";
        box.message = prompt.c_str();
        box.numbuttons = dialog->itemCount;
        box.buttons = buttons;
        HwReleaseCapture();
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) == 0 && pressed >= 0 && pressed < dialog->itemCount) {
            dialog->currentItem = pressed;
            PsDeviceSelectDialogProc(dialog, psDIALOGCOMMAND, psDIALOGLIST, 0);
        }
        HwSetCapture(PiGetWindow());
    }
    // Closing the box without a choice keeps the current one, as OK would.
    PsDeviceSelectDialogProc(dialog, psDIALOGCOMMAND, psDIALOGOK, 0);
    return dialog->endCode;
}

PsDeviceDialogRunner gRunner = nullptr;

}  // namespace

void PsSetDeviceDialogRunner(PsDeviceDialogRunner runner) {
    gRunner = runner;
}

void PsDeviceSelectDialog(BaDevice* device, HwWindow*) {
    int32_t count = 0;
    if (!BaDeviceGetDriverCount(device, &count) || count <= 1) return;
    if (count > psDIALOGMAXDRIVERS) count = psDIALOGMAXDRIVERS;
    char* texts = static_cast<char*>(BaMemoryAllocate(static_cast<size_t>(count) * baDEVICEDRIVERINFOSIZE));
    if (!texts) return;
    for (int32_t i = 0; i < count; ++i) {
        char* text = texts + static_cast<size_t>(i) * baDEVICEDRIVERINFOSIZE;
        text[0] = '\0';
        BaDeviceGetDriverInfo(device, i, text);
        text[baDEVICEDRIVERINFOSIZE - 1] = '\0';  // the device's text, always ended
    }
    PsDeviceDialog dialog{};
    dialog.driverCount = count;
    dialog.driverTexts = texts;
    dialog.selected = 0;
    BaDeviceGetDriver(device, &dialog.selected);
    (gRunner ? gRunner : MessageBoxRunner)(&dialog);
    BaDeviceSetDriver(device, dialog.selected);
    BaMemoryFree(texts);
}

int32_t PsDeviceSelectDialogProc(PsDeviceDialog* dialog, uint32_t message, uintptr_t wParam,
                                 intptr_t) {
    if (!dialog) return 0;
    switch (message) {
        case psDIALOGINIT: {
            std::memcpy(dialog->prompt, kPrompts[PiGetLanguage()], sizeof dialog->prompt);
            int32_t count = dialog->driverCount < psDIALOGMAXDRIVERS ? dialog->driverCount
                                                                     : psDIALOGMAXDRIVERS;
            if (!dialog->driverTexts) count = 0;
            dialog->itemCount = 0;
            for (int32_t i = 0; i < count; ++i) {
                dialog->itemText[i] = dialog->driverTexts + static_cast<size_t>(i) * baDEVICEDRIVERINFOSIZE;
                dialog->itemData[i] = i;
                ++dialog->itemCount;
            }
            dialog->currentItem =
                dialog->selected >= 0 && dialog->selected < dialog->itemCount ? dialog->selected : -1;
            dialog->focusControl = psDIALOGLIST;
            return 0;
        }
        case psDIALOGCOMMAND:
            if (wParam == psDIALOGOK) {
                dialog->ended = 1;
                dialog->endCode = 1;
                return 1;
            }
            if (wParam == psDIALOGLIST) {
                if (dialog->currentItem >= 0 && dialog->currentItem < dialog->itemCount)
                    dialog->selected = dialog->itemData[dialog->currentItem];
                return 1;
            }
            return 0;
        default:
            // Escape and the close box are not handled: only OK ends it.
            return 0;
    }
}
