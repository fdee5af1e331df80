#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace vestrel {

class RadioGroup;
class SettingsController;

// The settings window: an editor over config.ini. It loads the file each time it
// is shown and writes it when "Сохранить" is pressed. It is a window of its own
// owned by the main window: modeless, hidden rather than destroyed.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    // A window over the controller's main window; registers itself with the
    // controller and loads the settings at once (FormCreate).
    explicit TForm2(SettingsController *settings);
    ~TForm2() override;

    // The connection choice ("WiFi" selected). Read on the UI thread; it is not
    // stored and starts at "USB" in every run.
    bool wifiSelected() const;

    // --- controls ---
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // "Подключение"
    QWidget *TabSheet2 = nullptr; // "Сканирование"
    QWidget *TabSheet3 = nullptr; // "Прочее"
    RadioGroup *RadioGroup1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QListWidget *sListView1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;
    // "Сопряжение по коду": shown only where the installed adb can pair.
    QPushButton *Button6 = nullptr;
    QCheckBox *CheckBox2 = nullptr;

    // --- handlers ---
    void FormCreate();
    void FormShow();
    void RadioGroup1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    // Folder list rows, in order.
    QStringList folders() const;
    void setFolders(const QStringList &folders);
    void appendFolder(const QString &path);

    // Showing runs FormShow first, so the window appears with fresh contents.
    void setVisible(bool visible) override;

private:
    void buildUi();
    void applyWifiGroupRule();
    void placeOverMainWindow();

    // Guarded: the main window may end its controller before this window.
    QPointer<SettingsController> m_settings;
    QWidget *m_main;
    bool m_placed = false;
};

} // namespace vestrel
