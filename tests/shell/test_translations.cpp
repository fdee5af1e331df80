#include "adb/AdbCommands.h"
#include "adb/Devices.h"
#include "install/InstallFailure.h"
#include "install/TInstall.h"
#include "phoneapps/TRemoveApps.h"
#include "shell/QtTranslations.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

using namespace vestrel;
using namespace Qt::StringLiterals;
using vestrel::test::control;

namespace {

// A refusal as adb gives it from Android 6 and before: the code alone.
const QString olderSdk = u"INSTALL_FAILED_OLDER_SDK"_s;

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private:
    test::ProgramFolder m_progDir;

private slots:
    // English on any language but Russian; exactly the program's own texts on Russian.
    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("expected");
        const QString failureRu = u"Приложению нужна более новая версия Android ("_s + olderSdk + u')';
        const QString failureEn = u"The app needs a newer version of Android ("_s + olderSdk + u')';
        const struct
        {
            const char *which;
            QString russian;
            QString english;
        } texts[] = {
            {"window caption", u"О программе"_s, u"About"_s},
            {"button", u"Установить выбранные"_s, u"Install selected"_s},
            {"question with a number", u"Удалить 3 приложения с телефона? Их данные тоже будут удалены."_s,
             u"Remove 3 applications from the phone? Their data will be removed too."_s},
            {"install failure", failureRu, failureEn},
            {"device state", u"ждёт разрешения на телефоне"_s, u"waiting for permission on the phone"_s},
            {"standard buttons", u"&Да &Нет ОК Отмена Пр&опустить"_s, u"&Yes &No OK Cancel &Ignore"_s},
            {"settings label", u"Порт:"_s, u"Port:"_s},
            {"licence",
             u"Лицензия: GNU GPL версии 3 или более поздней <https://gnu.org/licenses/gpl.html>.\n"
             u"Это свободная программа; гарантий нет в той мере, в какой это допускает закон."_s,
             u"Licence: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
             u"This is free software; there is no warranty, to the extent permitted by law."_s},
            // Qt's own texts speak the program's language, not the system's.
            {"Qt's folder chooser", u"Найти каталог"_s, u"Find Directory"_s},
        };
        for (const auto &t : texts) {
            QTest::addRow("ru_RU %s", t.which) << u"ru_RU"_s << QString::fromLatin1(t.which) << t.russian;
            QTest::addRow("en_US %s", t.which) << u"en_US"_s << QString::fromLatin1(t.which) << t.english;
            QTest::addRow("de_DE %s", t.which) << u"de_DE"_s << QString::fromLatin1(t.which) << t.english;
        }
    }

    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, which);
        QFETCH(QString, expected);
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QLocale::setDefault(QLocale(locale));
        QVERIFY(installQtTranslations());
        QString shown;
        if (which == u"window caption" || which == u"button" || which == u"settings label" || which == u"licence") {
            test::Program program;
            if (which == u"licence")
                shown = program.form3->Label1->toolTip();
            else if (which == u"button")
                shown = control<QPushButton>(*program.form1, u"Button1"_s)->text();
            else if (which == u"settings label")
                shown = control<QLabel>(*program.form2, u"Label1"_s)->text();
            else
                shown = program.form3->windowTitle();
        } else if (which == u"standard buttons") {
            const auto clearHook = qScopeGuard([] { DialogHook::clearHandler(); });
            DialogHook::setHandler([&shown](QDialog *dialog) {
                QStringList texts;
                for (const QPushButton *b : qobject_cast<MessageDialog *>(dialog)->buttons())
                    texts << b->text();
                shown = texts.join(u' ');
                return int(ModalResult::Ok);
            });
            questionDialog(nullptr, u"?"_s, u"?"_s, DialogKind::Confirmation,
                           DialogButton::Yes | DialogButton::No | DialogButton::Ok | DialogButton::Cancel |
                               DialogButton::Ignore,
                           {});
        } else if (which == u"Qt's folder chooser") {
            shown = QCoreApplication::translate("QFileDialog", "Find Directory");
        } else if (which == u"question with a number") {
            shown = TRemoveApps::askText(3);
        } else if (which == u"install failure") {
            shown = installFailureText(olderSdk);
        } else {
            shown = deviceStateWords(u"unauthorized"_s);
        }
        QCOMPARE(shown, expected);
    }

    // A number that counts something takes the plural form of the language shown.
    void pluralForms_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("installed");
        const auto ru = [](int n, const char *question, const char *noun) {
            const QString number = QString::number(n);
            const QString counted = number + u' ' + QString::fromUtf8(noun);
            QTest::addRow("ru_RU %d", n) << u"ru_RU"_s << n << QString::fromUtf8(question).replace(u"%n"_s, number)
                                         << u"Удалено %1 из %2"_s.arg(number, counted)
                                         << u"Удачно установлено %1 из %2"_s.arg(number, counted);
        };
        ru(1, "Удалить %n приложение с телефона? Данные тоже будут удалены.", "приложения");
        ru(2, "Удалить %n приложения с телефона? Их данные тоже будут удалены.", "приложений");
        ru(5, "Удалить %n приложений с телефона? Их данные тоже будут удалены.", "приложений");
        ru(21, "Удалить %n приложение с телефона? Данные тоже будут удалены.", "приложения");
        QTest::newRow("en_US 1") << u"en_US"_s << 1
                                 << u"Remove 1 application from the phone? Its data will be removed too."_s
                                 << u"Removed 1 of 1 application"_s << u"Installed 1 of 1 application"_s;
        QTest::newRow("en_US 2") << u"en_US"_s << 2
                                 << u"Remove 2 applications from the phone? Their data will be removed too."_s
                                 << u"Removed 2 of 2 applications"_s << u"Installed 2 of 2 applications"_s;
    }

    void pluralForms()
    {
        QFETCH(QString, locale);
        QFETCH(int, count);
        QFETCH(QString, question);
        QFETCH(QString, removed);
        QFETCH(QString, installed);
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QLocale::setDefault(QLocale(locale));
        QVERIFY(installQtTranslations());
        QCOMPARE(TRemoveApps::askText(count), question);
        // The summaries of the removal and install runs, as the runs word them.
        QCOMPARE(TRemoveApps::tr("Удалено %1 из %n приложений", nullptr, count).arg(count), removed);
        QCOMPARE(TInstall::tr("Удачно установлено %1 из %n приложений", nullptr, count).arg(count), installed);
    }

    // Every text of the three windows comes through the translation: nothing Russian
    // in the English windows, nothing English in the Russian ones but names.
    void windowTextsSpeakOneLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << u"en_US"_s;
        QTest::newRow("Russian") << u"ru_RU"_s;
    }

    void windowTextsSpeakOneLanguage()
    {
        QFETCH(QString, locale);
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QLocale::setDefault(QLocale(locale));
        QVERIFY(installQtTranslations());
        test::Program program;
        QStringList texts;
        for (const QWidget *window : program.windows()) {
            texts << window->windowTitle();
            for (const QWidget *w : window->findChildren<QWidget *>()) {
                texts << test::shownText(w);
                for (const QAction *action : w->actions())
                    texts << action->text();
                if (auto *tabs = qobject_cast<const QTabWidget *>(w)) {
                    for (int i = 0; i < tabs->count(); ++i)
                        texts << tabs->tabText(i);
                }
                if (auto *header = qobject_cast<const QHeaderView *>(w); header && header->model()) {
                    for (int i = 0; i < header->count(); ++i) {
                        if (!header->isSectionHidden(i) && header->sectionSize(i) > 0)
                            texts << header->model()->headerData(i, header->orientation()).toString();
                    }
                }
            }
        }
        static const QRegularExpression cyrillic(u"[А-Яа-яЁё]"_s);
        static const QRegularExpression latin(u"[A-Za-z]"_s);
        // Names, and the letter over the lists' check boxes.
        const QStringList names{u"IP:"_s, u"USB"_s, u"WiFi"_s, u"Vestrel"_s, u"C"_s};
        QStringList wrong;
        for (const QString &text : std::as_const(texts)) {
            const bool russian = text.contains(cyrillic);
            if (locale == u"en_US" ? russian : !russian && text.contains(latin) && !names.contains(text))
                wrong << text;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u" | "_s)));
    }

    // What the tools and the phone print is read the same whatever the user's language.
    void toolOutputIsReadInEnglish()
    {
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        QLocale::setDefault(QLocale(u"en_US"_s));
        QVERIFY(installQtTranslations());
        const QString reason = installFailureReason(
            u"Performing Push Install\n"_s,
            u"adb: failed to install /a.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"_s, true);
        QCOMPARE(reason, u"INSTALL_FAILED_VERSION_DOWNGRADE"_s);
        const InstallFailure failure = explainInstallFailure(reason);
        QCOMPARE(failure.code, u"INSTALL_FAILED_VERSION_DOWNGRADE"_s);
        QVERIFY(failure.remedy == Remedy::AllowDowngrade);
        QCOMPARE(failure.sentence, u"A newer version is already on the phone"_s);
        QVERIFY(installSucceeded(u"Performing Push Install\nSuccess\n"_s));
        QCOMPARE(deviceStateWords(u"device"_s), u"connected"_s);
        QCOMPARE(deviceStateWords(u"recovery"_s), u"recovery"_s);
    }

    // Once taken out, the texts are the program's own again.
    void removedTranslationsLeaveRussian()
    {
        const auto restoreLocale = test::restoreLocaleOnExit();
        QLocale::setDefault(QLocale(u"en_US"_s));
        {
            const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
            QVERIFY(installQtTranslations());
            QCOMPARE(noDeviceText(), u"No phone connected"_s);
        }
        QCOMPARE(noDeviceText(), u"Телефон не подключён"_s);
    }
};

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
