// What the main window asks of the desktop, as replaceable calls: message boxes, the save
// dialog's answer and the network test. Tests put recording versions in their place.
#ifndef QUILLORN_APP_WINDOW_SERVICES_H_
#define QUILLORN_APP_WINDOW_SERVICES_H_

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "translate/translation.h"

namespace quillorn {

enum class MessageIcon { kNone, kInformation, kWarning, kCritical };

struct WindowServices {
  // A modal message box with no owner window and only an OK button; returns once it is closed.
  std::function<void(const QString& text, const QString& title, MessageIcon icon)> showMessage;
  // A modal question box with Yes and No buttons, No the default; true when Yes was chosen.
  std::function<bool(const QString& text, const QString& title)> askYesNo;
  // Shows the save dialog; the confirmed file name, or nothing when the user cancelled. Empty:
  // the window's own dialog. The filter chosen is read from the window's dialog (通用对话框1).
  std::function<std::optional<QString>()> askSaveFileName;
  // Whether the Internet (or the translation service) can be reached.
  std::function<bool()> internetConnected;
  // The translation's POST of form data (empty: the web request, ended when the window
  // closes), and the expiry of the service's cookies in the cookie store after every display.
  PostForm postForm;
  std::function<void(std::string_view host)> clearSiteCookies;
  // Makes sure the translation service answers before a request: starts the program's own
  // dictionary service when that is the service and no service of this user answers on its
  // port yet. `address` comes in as the configured host and is set to where the service
  // answers ("HOST:PORT", another port when a stranger holds the default one). False, with the
  // reason, when it cannot be started. Empty: nothing to prepare.
  std::function<bool(std::string& address, std::string& failure)> prepareService;
};

// A modal message box with no owner window and only an OK button (WindowServices::showMessage).
// Like every box of the program, it comes up above all windows, the always-on-top main window
// included, and takes the focus.
void ShowDesktopMessage(const QString& text, const QString& title, MessageIcon icon);

// A modal question box with Yes and No, No the default (WindowServices::askYesNo); above every
// window, with the focus.
bool AskDesktopQuestion(const QString& text, const QString& title);

// Makes a box about to be shown come up above every window of the program, the always-on-top
// main window included, and take the focus once shown. Without it a stacking window manager
// keeps an ownerless box below a window that stays on top, where it cannot be seen but takes
// every click and key.
void KeepBoxOnTop(QWidget* box);

// The real message boxes, network test, web request and cookie store; and, when no service
// host is configured, the program's own dictionary service on the default host, served from
// inside the program when nothing else answers there and ended with the window.
WindowServices DesktopServices();

// The host of the translation service: $QUILLORN_SERVICE_HOST, else the program's own service
// on this machine.
QString TranslationServiceHost();

// True when the translation service can be reached: always when its host is this machine (it
// needs no Internet); else what the desktop's network information says, and true when nothing
// can say.
bool InternetConnected(const QString& serviceHost);

}  // namespace quillorn

#endif  // QUILLORN_APP_WINDOW_SERVICES_H_
