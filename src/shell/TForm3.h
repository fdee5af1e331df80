#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

namespace vestrel {

// The About window: version, credit line and the two links to the forum site.
class TForm3 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    static const QUrl &programPageUrl();
    static const QUrl &authorProfileUrl();

    // Test hook: while set, links are handed to it instead of the browser.
    using UrlOpener = std::function<void(const QUrl &)>;
    static void setUrlOpenerForTesting(UrlOpener opener);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *Button1 = nullptr;

    void Label2Click();
    void Label2MouseMove();
    void Label2MouseDown();
    void Label2MouseLeave();
    void Label3Click();
    void Label3MouseMove();
    void Label3MouseDown();
    void Label3MouseLeave();
    void Button1Click();

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void centreOnMainWindow();

    QLabel *m_pressed = nullptr;
};

} // namespace vestrel
