#pragma once

#include "settings/SettingsStore.h"
#include "settings/ui/TForm2.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

namespace vestrel {

// What the settings need of the main window.
class SettingsHost
{
public:
    virtual ~SettingsHost() = default;

    // The main window: its place is stored, error boxes and the settings
    // window sit over it.
    virtual QWidget *hostWindow() = 0;
    // The install-target group, which config.ini stores as "USB": item 0
    // (phone memory) or item 1 (SD card).
    virtual bool phoneMemoryChosen() = 0;
    virtual void setPhoneMemoryChosen(bool chosen) = 0;
    // The start-up search of the listed folders, followed by one icon run.
    virtual void searchFoldersAtStart(const QStringList &folders) = 0;
    // Code pairing belongs to the device side: whether the installed adb can
    // pair (answered later, once), and the pairing itself over a window.
    virtual void checkPairing(std::function<void(bool)> done) = 0;
    virtual void pairByCode(QWidget *over) = 0;
};

// config.ini as the windows see it: loading into the settings window and the
// install-target group, saving from them, the window position, and the
// start-up step. Lives on the UI thread.
class SettingsController : public QObject
{
    Q_OBJECT
public:
    explicit SettingsController(SettingsHost &host, QObject *parent = nullptr);

    SettingsHost &host() const { return m_host; }
    // The settings window registers itself when it is made, and leaves (nullptr)
    // as it goes.
    void setWindow(TForm2 *form);
    TForm2 *window() const { return m_form; }

    // LoadALL: false after a "count" error, which it has shown.
    bool loadAll();
    // SaveALL: false after a write error, which it has shown.
    bool saveAll();
    // SavePos: the main window's place; false after a write error, which it has shown.
    bool savePos();
    // The start-up step: the position restored, the listed folders searched.
    void startup();

    // The settings window's connection choice is "WiFi".
    bool wifiChosen() const;
    // A new WiFi address, shown in the settings window and saved as it would
    // save it; false after a write error, which it has shown.
    bool storeWifiAddress(const Connection &address);

    // Code pairing (Android 11's wireless debugging): the settings window
    // offers it once the installed adb's help shows that it can.
    void probePairing();
    bool pairingProbeDone() const { return m_pairingProbed == ProbeState::Done; }
    // Asks for the pairing address and code and pairs.
    void pairByCode();

    // The folders the settings window lists (blank rows and the "none" of a
    // missing key left out): what "Сканировать папки" searches.
    QStringList folders() const;

    // The main window's place as last stored or restored.
    int winTop() const { return m_winTop; }
    int winLeft() const { return m_winLeft; }

signals:
    // The settings window's folder list changed (loaded, edited, emptied).
    void foldersChanged();

private:
    SettingsHost &m_host;
    QPointer<TForm2> m_form;
    int m_winTop = 0;
    int m_winLeft = 0;
    enum class ProbeState { NotYet, Running, Done };
    ProbeState m_pairingProbed = ProbeState::NotYet;
};

} // namespace vestrel
