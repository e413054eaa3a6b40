/*
 * A line edit whose validator rewrites what the user puts in instead of refusing it. Edit::event
 * raises userInput_ while it handles an event that can carry user input, and the validator, called
 * by Qt within that, filters only while the flag is up. It compares the new text with before_,
 * which textChanged keeps current, to find the part that was inserted.
 */
#include "platform/gui/edit.h"

#include "platform/charset.h"

#include <QEvent>
#include <QValidator>

namespace platform::gui {

// Of what the user inserts, drops what may not enter and cuts what exceeds
// the limit; what was there before, or what the program set, stays as it is.
class Edit::Filter : public QValidator {
public:
    explicit Filter(Edit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int& pos) const override {
        if (!edit_->userInput_) return Acceptable;
        const QString& before = edit_->before_;
        qsizetype p = 0;
        // Caps prefix and suffix together so that they cannot overlap: from "aa" to "aaa" the
        // prefix takes 2, the suffix 0, and one "a" counts as inserted.
        qsizetype most = std::min(before.size(), input.size());
        while (p < most && before[p] == input[p]) ++p;
        qsizetype s = 0;
        while (s < most - p && before[before.size() - 1 - s] == input[input.size() - 1 - s]) ++s;
        QString inserted;
        for (QChar c : QStringView(input).mid(p, input.size() - p - s))
            if (int a = Admitted(c); a >= 0) inserted += AnsiToQString(std::string(1, char(a)));
        int limit = edit_->Limit();
        // With limit 5 and "XYZ" pasted into the middle of "abcd", one place is left and the
        // result is "abXcd".
        if (limit > 0 && p + inserted.size() + s > limit)
            inserted.truncate(std::max<qsizetype>(0, limit - p - s));
        input = input.left(p) + inserted + input.right(s);
        pos = static_cast<int>(p + inserted.size());
        return Acceptable;
    }

private:
    // The Windows-1252 character that enters for c, or -1 when none does.
    int Admitted(QChar c) const {
        char16_t u = c.unicode();
        // U+0080 to U+009F are control characters in Unicode; the euro sign arrives as U+20AC and
        // passes.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || c.isSurrogate()) return -1;
        int a = UnicodeToAnsi(u);
        if (a < 0x20) return -1;
        const unsigned char t = edit_->TranslateChar(static_cast<unsigned char>(a));
        return t >= 0x20 && t != 0x7F && edit_->AcceptChar(t) ? t : -1;
    }

    Edit* edit_;
};

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new Filter(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { before_ = t; });
}

void Edit::SetAnsiText(std::string_view ansi) {
    setText(AnsiToQString(ansi));
}

bool Edit::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::ShortcutOverride: {
        // Events can nest, so the earlier value is restored rather than cleared.
        bool outer = userInput_;
        userInput_ = true;
        bool r = QLineEdit::event(e);
        userInput_ = outer;
        return r;
    }
    default:
        return QLineEdit::event(e);
    }
}

std::string Edit::AnsiText() const {
    return QStringToAnsi(text());
}

} // namespace platform::gui
