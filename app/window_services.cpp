/*
 * Supplies the desktop versions of the window's replaceable calls. Message and question boxes are
 * ownerless and application-modal, and KeepBoxOnTop raises them once shown. The network test asks
 * the desktop's network information about the service host. When no host is configured, a
 * preparation step asks the local service at the default host to answer. DesktopServices gathers
 * these into one WindowServices and leaves askSaveFileName empty, so the window uses its own
 * dialog.
 */
#include "app/window_services.h"

#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkInformation>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "service/local_service.h"
#include "service/server.h"
#include "translate/site_cookies.h"
#include "translate/translation.h"

namespace quillorn {

// The window refuses before sending what the program's own service would refuse.
static_assert(kMaxTranslationBodyBytes == service::kMaxRequestBody);

void ShowDesktopMessage(const QString& text, const QString& title, MessageIcon icon) {
  // NoIcon is kept for kNone; the switch covers every enumerator, so each MessageIcon has exactly
  // one box icon.
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::kNone:
      break;
    case MessageIcon::kInformation:
      shown = QMessageBox::Information;
      break;
    case MessageIcon::kWarning:
      shown = QMessageBox::Warning;
      break;
    case MessageIcon::kCritical:
      shown = QMessageBox::Critical;
      break;
  }
  // With no parent there is no owner window to be modal to, so the modality is set to the whole
  // application.
  QMessageBox box(shown, title, text, QMessageBox::Ok, nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  KeepBoxOnTop(&box);
  box.exec();
}

bool AskDesktopQuestion(const QString& text, const QString& title) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, nullptr);
  // Enter and Esc both give No, so only an explicit Yes makes the call return true.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  KeepBoxOnTop(&box);
  return box.exec() == QMessageBox::Yes;
}

void KeepBoxOnTop(QWidget* box) {
  // The flag is set before the box is shown, because changing window flags on a visible widget
  // hides it again.
  box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Once it is on the screen: raised and given the focus, also when the window manager placed
  // it behind the window that had the focus.
  QTimer::singleShot(0, box, [box] {
    box->raise();
    box->activateWindow();
  });
}

WindowServices DesktopServices() {
  WindowServices services;
  services.showMessage = ShowDesktopMessage;
  services.askYesNo = AskDesktopQuestion;
  // The host is read each time the test runs, not once when the services are built.
  services.internetConnected = [] { return InternetConnected(TranslationServiceHost()); };
  services.clearSiteCookies = [](std::string_view host) { ClearSiteCookies(host); };
  // If LocalServiceAt gives null, prepareService stays empty, which means there is nothing to
  // prepare.
  if (!ServiceHostConfigured()) {
    if (std::shared_ptr<service::LocalService> local =
            service::LocalServiceAt(DefaultServiceHost())) {
      // Capturing the shared pointer keeps the local service alive as long as any copy of this
      // call. EnsureAnswering takes the failure first and the address by pointer.
      services.prepareService = [local](std::string& address, std::string& failure) {
        return local->EnsureAnswering(failure, &address);
      };
    }
  }
  return services;
}

QString TranslationServiceHost() { return QString::fromStdString(quillorn::DefaultServiceHost()); }

bool InternetConnected(const QString& serviceHost) {
  const QUrl url =
      QUrl::fromUserInput(serviceHost.contains("://") ? serviceHost : "http://" + serviceHost);
  const QString host = url.host();
  if (host.compare("localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback()) {
    return true;
  }
  // The default backend is tried first, then any backend that reports reachability. When neither
  // loads, nothing can say the host is unreachable.
  if (!QNetworkInformation::loadDefaultBackend() &&
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return true;
  }
  const QNetworkInformation* info = QNetworkInformation::instance();
  if (info == nullptr) return true;
  switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
    // Local and Site reach only the local network, not the service's host.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
      return false;
    default:
      return true;  // online, or unknown: nothing says it is not
  }
}

}  // namespace quillorn
