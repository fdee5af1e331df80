#pragma once

// Header-only: only the window tests, which link the GUI library, include it.

#include "widgets/Dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <utility>

namespace vestrel::test {

// Answers the program's message dialogs while it lives, as the test told it to,
// and keeps what they said: plain messages and questions apart.
class DialogScript
{
public:
    struct Question
    {
        QString title;
        QString text;
        QStringList buttons;
        QString defaultButton; // its object name
    };

    DialogScript()
    {
        DialogHook::setHandler([this](QDialog *dialog) { return answer(dialog); });
    }
    ~DialogScript() { DialogHook::clearHandler(); }
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    void clear()
    {
        messages.clear();
        questions.clear();
        answers.clear();
        buttonsToPress.clear();
        duringQuestion = {};
    }

    QStringList messages;
    QList<Question> questions;
    // How the next questions are answered: true presses the default button, false Esc.
    QList<bool> answers;
    // Object names of the buttons that answer the next questions, before answers.
    QStringList buttonsToPress;
    // Runs while a question is open: the user acting in the middle of a run.
    std::function<void()> duringQuestion;

private:
    int answer(QDialog *dialog)
    {
        auto *box = qobject_cast<MessageDialog *>(dialog);
        if (!box)
            return 2;
        if (box->kind() == DialogKind::Custom) {
            messages << box->messageLabel()->text();
            return 1;
        }
        Question q{box->windowTitle(), box->messageLabel()->text(), {}, {}};
        for (QPushButton *b : box->buttons())
            q.buttons << b->text();
        if (box->defaultButton())
            q.defaultButton = box->defaultButton()->objectName();
        questions << q;
        if (duringQuestion)
            std::exchange(duringQuestion, {})();
        if (!buttonsToPress.isEmpty()) {
            box->findChild<QPushButton *>(buttonsToPress.takeFirst())->click();
            return box->result();
        }
        const bool ok = answers.isEmpty() ? false : answers.takeFirst();
        if (ok)
            box->defaultButton()->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
        return box->result();
    }
};

} // namespace vestrel::test
