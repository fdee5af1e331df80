#pragma once

#include "common/DialogTypes.h"
#include "common/Worker.h"
#include "runner/TextBuffer.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace vestrel {

class ApkListModel;
class AppListModel;
class ImageList;
class RadioGroup;
class TForm2;
class TForm3;

// The main window. Its controls are named as the user-facing design names them
// (objectName too); handlers of the other subsystems live in their own files.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Set by the program entry once the other two windows exist.
    void setWindows(TForm2 *settings, TForm3 *about);
    TForm2 *settingsWindow() const { return m_form2; }
    TForm3 *aboutWindow() const { return m_form3; }

    // --- controls ---
    QAction *N1 = nullptr; // "Файл": a plain item without a list
    QMenu *N2 = nullptr;
    QAction *N3 = nullptr;
    QTabWidget *sPageControl1 = nullptr;
    QWidget *sTabSheet1 = nullptr;
    QWidget *sTabSheet2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QTableView *sListView1 = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *Button1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    RadioGroup *RadioGroup1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button6 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTableView *sListView2 = nullptr;
    QFrame *Panel2 = nullptr;
    QPushButton *Button7 = nullptr;
    QPushButton *Button8 = nullptr;
    QPushButton *Button9 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button11 = nullptr;
    QLabel *Label3 = nullptr;

    // Hidden text buffers of the console output.
    TextBuffer Memo1;
    TextBuffer Memo2;
    TextBuffer Memo3;

    // Row icons: image k belongs to the row at position k.
    ImageList *PngList1 = nullptr;
    ImageList *PngList2 = nullptr;
    ApkListModel *apkModel = nullptr;
    AppListModel *appModel = nullptr;

    // The most recently started worker of each kind (null once it has ended).
    QPointer<Worker> GetIconsThread;
    QPointer<Worker> InstallThread;
    QPointer<Worker> GetAppThread;
    // A worker of a kind waits for the running one of that kind.
    WorkerLane iconLane;
    WorkerLane installLane;
    WorkerLane appLane;
    // Folder searches and drops, one after another.
    WorkerLane scanLane;

    int WinTop = 0;
    int WinLeft = 0;
    int FilesFound = 0;

    // --- handlers of this window ---
    void FormCreate();
    void FormShow();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void N3Click();
    void RadioGroup1Click();

    // Dialogs (on the UI thread; workers reach them through runOnUi).
    int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                        const QStringList &captions);
    void msg(const QString &mesg);

    // APK list (catalogue).
    void CheckBox1Click();
    void sListView1ColumnClick(int column);
    void Button3Click();
    void Button4Click();
    void WMDROPFILES(const QStringList &paths);
    // Searches folders off the UI thread, appends the rows in one batch, then an icon run.
    // resetCounter: a search chosen by the user counts from 0.
    void startFolderSearch(const QStringList &folders, bool resetCounter);
    void startIconRun();

    // Device operations.
    void Button1Click();
    void Button10Click();

    // Settings store.
    void LoadALL();
    bool SaveALL();
    bool SavePos();
    void startupStep();

    // Ends the program: stops workers and their child processes, bounded in time.
    void endProgram();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildUi();
    void buildFirstTab();
    void buildSecondTab();
    void setupCatalogue();
    void setupDevice();

    TForm2 *m_form2 = nullptr;
    TForm3 *m_form3 = nullptr;
    bool m_shown = false;
    bool m_ending = false;
};

// "Unable to write to %s" and similar errors go to an error box captioned with the title.
void showError(QWidget *parent, const QString &text);

} // namespace vestrel
