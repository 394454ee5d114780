#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTimer;
class QWidget;

namespace velmaris::test {

// A box or dialog that the answerer closed.
struct SeenBox {
    QString title;
    QString text;        // message text of a QMessageBox, empty otherwise
    QString list;        // the scrollable list under the text of a list box, empty otherwise
    QString icon;        // "question", "information", "warning", "critical", or "" for other dialogs
    QStringList buttons; // captions of the box's buttons, in order
    QString action;      // what the answerer did
    Qt::TextFormat text_format = Qt::AutoText;  // how a QMessageBox reads its text
};

// Answers modal boxes as they appear, in the order the answers were queued.
// An answer is a button caption ("Evet", "Hayır", "Tamam", ...) or one of
// "<Escape>", "<Enter>", "<Close>" (window close button), "<Accept>", "<Reject>".
// Polls QApplication::activeModalWidget() on a short timer, so it also works inside
// nested event loops started by exec().
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject* parent = nullptr);
    ~ModalAnswerer() override;

    ModalAnswerer& answer(const QString& action);
    const QList<SeenBox>& seen() const { return m_seen; }
    int pending() const { return static_cast<int>(m_answers.size()); }
    void clear_seen() { m_seen.clear(); }

private:
    void poll();

    QTimer* m_timer = nullptr;
    QStringList m_answers;
    QList<SeenBox> m_seen;
    QPointer<QWidget> m_last;
};

}  // namespace velmaris::test
