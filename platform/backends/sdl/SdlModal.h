// Modal boxes, dialogs and file dialogs drawn with Dear ImGui over the frozen picture
// in the main window. Each runs its own event loop on this thread, so the program's
// queue is not looked at and its ticks stop until the box is answered, as with the
// system's modal boxes. None of these includes an ImGui header.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace platform {

class SdlWindow;

// The window (which must be shown) and the picture frozen under the box.
struct ModalSurface {
  SdlWindow& window;
  const Framebuffer& screen;
};

// Caption, text and OK or Yes/No; Return answers the first button, Esc the last.
// Returns IDOK, IDYES or IDNO.
int RunImGuiMessageBox(const ModalSurface& surface, const std::string& text, const std::string& caption,
                       Buttons buttons);

// The dialog built from its template, centred, its controls placed by dialog units.
// Return presses the default button, Esc and the close box are Cancel.
int RunImGuiDialog(const ModalSurface& surface, const DialogTemplate& dialog, DialogLogic& logic);

// A folder view with a name field. True with the chosen path (Windows-1252) when a
// file was chosen and its path fits in request.maxPath - 1 characters; the current
// directory is left at the folder the file lies in.
bool RunImGuiFileDialog(const ModalSurface& surface, const FileDialogRequest& request, std::string& path);

// The box's text as it shows: "\r\n" and lone '\r' break lines like '\n', in UTF-8.
std::string BoxText(const std::string& text);

// Whether a file name matches a filter pattern ("*.mid", "*.*", "*.a;*.b", blanks
// around it ignored), letters compared without case.
bool MatchesFilterPattern(const std::string& name, const std::string& pattern);

}  // namespace platform
