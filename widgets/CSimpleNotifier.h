#pragma once

#include "widgets/MemProxy.h"

#include <QObject>

// A proxy without a widget: emits update() on the GUI thread whenever its
// parameter changes (also for changes made on an input thread), and once
// when it is bound.
class CSimpleNotifier : public QObject, public MemProxy {
    Q_OBJECT

public:
    CSimpleNotifier(const QString& namedAddress, QObject* parent);
    ~CSimpleNotifier() override;

    void bindController() override;
    void refreshFromMemory() override;

signals:
    void update();
};
