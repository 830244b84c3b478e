#pragma once

#include <QWidget>

class Ui_ActivityIndicator;

namespace fwup {

// The busy animation of the pages that wait without a measurable progress: three pictures shown in turn, one
// every 400 ms, from construction to destruction.
class ActivityIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit ActivityIndicator(QWidget* parent = nullptr);
    ~ActivityIndicator() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    Ui_ActivityIndicator* ui;
    int frame;
};

} // namespace fwup
