#include "core/errors.h"
#include "platform/platform.h"

// Shows the first report of a run. The full error dialog with its Edit button replaces the plain
// message box used here.
void ShowErrorDialog(const char* text) {
    if (g_errorDialogShown) return;
    g_errorDialogShown = 1;
    ShowMessageBox(g_errorDialogCaption, text, MSGBOX_OK | MSGBOX_ICONERROR);
}
