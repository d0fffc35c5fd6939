// Modal widgets in window tests: what a box said, and closing it.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <functional>

// Calls Act on the next modal widget of type T as soon as it is shown (the
// window's handler is then blocked in the widget's own event loop). The
// watching timer belongs to Owner, so that a watcher left over by a test that
// saw no such widget dies with that test.
template <class T>
inline void WhenModal(QObject* Owner, std::function<void(T*)> Act) {
  auto* timer = new QTimer(Owner);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, Act] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      Act(w);
    }
  });
  timer->start();
}

struct BoxSeen {
  bool shown = false;
  QString title;
  QString text;
};

// Closes the next message box with OK and records what it said.
inline void CloseNextMessageBox(QObject* Owner, BoxSeen& Seen) {
  WhenModal<QMessageBox>(Owner, [&Seen](QMessageBox* box) {
    Seen.shown = true;
    Seen.title = box->windowTitle();
    Seen.text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
}

