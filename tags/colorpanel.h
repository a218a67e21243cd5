#pragma once

#include <QFrame>

#include <cstdint>
#include <functional>

// The colour swatch: a bordered panel painted in its colour value, with its caption in white,
// centred. Clicking it runs OnClick; so do Space, Return and Enter once Tab has given it the
// keyboard focus.
class TColorPanel : public QFrame {
    Q_OBJECT
public:
    explicit TColorPanel(QWidget* parent);

    int32_t Color() const { return m_color; }
    void SetColor(int32_t value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    std::function<void()> OnClick;
    void Press()
    {
        if (OnClick)
            OnClick();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int32_t m_color = 0;
    QString m_caption;
};
