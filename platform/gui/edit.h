// The one-line edit of the dialogs. Its text is Windows-1252: characters that
// code page cannot hold never get in from the user, nor do control
// characters. A limit caps what the user can type or paste (text set by the
// program may be longer, as on the old platform). Subclasses filter further
// by overriding AcceptChar, and may turn a character into another first
// (TranslateChar); the filter sees typed, pasted and dropped text alike, and
// never touches text that the program set.
#pragma once

#include <QLineEdit>
#include <string>
#include <string_view>

namespace platform::gui {

class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr);

    // At most maxChars characters from the user; 0 means no limit.
    void SetLimit(int maxChars) { limit_ = maxChars < 0 ? 0 : maxChars; }
    int Limit() const { return limit_; }

    void SetAnsiText(std::string_view ansi);
    std::string AnsiText() const;

    // What a typed or pasted printable Windows-1252 character becomes before
    // AcceptChar sees it.
    virtual unsigned char TranslateChar(unsigned char c) const { return c; }
    // Whether a printable Windows-1252 character may enter the text.
    virtual bool AcceptChar(unsigned char) const { return true; }

protected:
    bool event(QEvent* e) override;

private:
    class Filter;
    int limit_ = 0;
    QString before_;         // the text before the change being validated
    bool userInput_ = false; // a change by the user, not by the program
};

} // namespace platform::gui
