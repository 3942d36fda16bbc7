#pragma once

#include <QDialog>

// The help page (F1): the version, then every key and mouse action of the workstation.
class HelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* parent = nullptr);
    // The page as shown, rich text.
    static QString PageText();
};
