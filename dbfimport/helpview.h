// The help viewer of the import program: a window of its own that shows the
// help file (HTML or plain text) from its beginning.
#pragma once

#include <QWidget>
#include <string>

class QTextBrowser;

class THelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent = nullptr);
    // Loads the file at ansiPath and shows it at its top. False when it cannot be read.
    bool Open(const std::string& ansiPath);
    QString Text() const;

private:
    QTextBrowser* browser_;
};

// Where the help file name leads: an absolute path as it stands, a relative
// one in the program directory, else in the current directory. Empty when no
// such file exists.
std::string ResolveHelpFile(const std::string& name);
