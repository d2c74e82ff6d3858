/*
 * Turns each message box into one line of text handed to a sink, so that no box waits for a button
 * press. A typed box first picks its answer from the buttons offered, then builds the line from
 * the kind, the flattened text and, for a question, the answer, and returns that answer once the
 * sink is done.
 */
#include "platform/console_dialogs.h"

#include <cstdio>
#include <utility>

namespace corvana {

namespace {

QString KindOf(DialogType type) {
    switch (type) {
        case DialogType::Error:
            return QStringLiteral("error");
        case DialogType::Warning:
            return QStringLiteral("warning");
        case DialogType::Information:
            return QStringLiteral("information");
        case DialogType::Confirmation:
            break;
    }
    // Confirmation lands here, as would a value outside the enum.
    return QStringLiteral("question");
}

QString ButtonName(DialogButton button) {
    switch (button) {
        case DialogButton::Yes:
            return QStringLiteral("Yes");
        case DialogButton::Ok:
            return QStringLiteral("OK");
        case DialogButton::No:
            return QStringLiteral("No");
        case DialogButton::Cancel:
            return QStringLiteral("Cancel");
        case DialogButton::None:
            break;
    }
    return {};
}

void ToStandardError(const QString& line) {
    // One write per line, flushed: lines of a run stay whole and in order beside other output.
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

ConsoleDialogs::ConsoleDialogs() : sink_(&ToStandardError) {}

ConsoleDialogs::ConsoleDialogs(Sink sink) : sink_(std::move(sink)) {}

void ConsoleDialogs::showMessage(const QString& text) {
    sink_(QStringLiteral("information: ") + OnOneLine(text));
}

DialogButton ConsoleDialogs::messageDlg(const QString& text, DialogType type,
                                        DialogButtons buttons) {
    const DialogButton answer = DefaultAnswer(buttons);
    QString line = KindOf(type) + QStringLiteral(": ") + OnOneLine(text);
    if (type == DialogType::Confirmation) {
        // "Replace it?" with Yes and No gives "question: Replace it? Yes".
        line += QStringLiteral(" ") + ButtonName(answer);
    }
    sink_(line);
    return answer;
}

DialogButton DefaultAnswer(DialogButtons buttons) {
    // The order of this list is the priority, not the flags' values: Ok is 0x1 and Yes 0x2, yet
    // Yes wins.
    for (const DialogButton button :
         {DialogButton::Yes, DialogButton::Ok, DialogButton::No, DialogButton::Cancel}) {
        if (buttons.testFlag(button)) {
            return button;
        }
    }
    return DialogButton::None;
}

QString OnOneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The CR is dropped and the LF becomes the space, so "a\r\nb" gives "a b" but "a\n\nb"
        // keeps two spaces. The length test comes first because a CR may be the last character.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue;  // CR LF is one break
        }
        line += c == u'\r' || c == u'\n' ? QChar(u' ') : c;
    }
    return line;
}

}  // namespace corvana
