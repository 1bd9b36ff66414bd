// bare_window: the floor the whole program is measured against. A plain Qt window
// of the same size as Tavorine's, with a menu bar, a few buttons, a label and a
// table, and nothing behind them: no file, no platform layer.
//
//   bare_window [--size WxH] [--rows N] [--title TEXT] [--exit-on-paint] [--long]
//               [--clock] [--tick-row ROW] [--burst FILE] [--burst-terminal PATH]
//
// --exit-on-paint prints the CLOCK_MONOTONIC time of the first paint in
// nanoseconds and exits, for a start-up measurement from inside the process.
// --long fills every cell with the longest text its field holds.
// --clock runs a 20-second timer that sets the label when the minute changes.
// --tick-row ROW (with the clock): when the minute changes, row ROW's "Ran" and
// "Last" cells get new texts, as a start makes them, and the row is repainted.
// --burst FILE: 20 s after the start, spawns `echo ROW >> FILE` through /bin/sh
// for every row, one after the other on the main thread, with the options
// Tavorine's starts use (output to /dev/null, descriptors closed from 3 with one
// call, a new session, default signals). --burst-terminal PATH spawns PATH -T
// "Burst ROW" -e /bin/sh -c COMMAND instead, as Tavorine hands a command to a
// terminal (without the wrapper that reports its status).
// Alt+A opens a dialog with the editor's kinds of controls (entry fields, spin
// boxes, check boxes, a group box, two coloured buttons), destroyed on close;
// Alt+E a question box; Alt+V then I or D switches the table for an icon list.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTime>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include "spawn_floor.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <signal.h>
#include <spawn.h>
#include <string>

extern char** environ;

namespace {

class PaintWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            std::printf("%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

void OpenDialog(QWidget* owner) {
    auto* dlg = new QDialog(owner);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(QStringLiteral("Bare dialog"));
    dlg->setFixedSize(560, 400);
    const char* labels[] = {"Event Name:", "Program to run:", "Parameters:", "Time to run:"};
    for (int i = 0; i < 4; ++i) {
        (new QLabel(QString::fromLatin1(labels[i]), dlg))->setGeometry(20, 20 + 30 * i, 140, 20);
        if (i < 3) (new QLineEdit(dlg))->setGeometry(170, 20 + 30 * i, 300, 22);
    }
    (new QSpinBox(dlg))->setGeometry(170, 110, 70, 22);
    (new QSpinBox(dlg))->setGeometry(260, 110, 70, 22);
    (new QCheckBox(QStringLiteral("Repeat event every:"), dlg))->setGeometry(20, 145, 180, 20);
    (new QSpinBox(dlg))->setGeometry(210, 145, 70, 22);
    auto* group = new QGroupBox(QStringLiteral("Days to run:"), dlg);
    group->setGeometry(20, 180, 330, 190);
    const char* days[] = {"Every Day", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 8; ++i)
        (new QCheckBox(QString::fromLatin1(days[i]), dlg))
            ->setGeometry(40 + 150 * (i / 4), 200 + 40 * (i % 4), 120, 20);
    const QColor colours[] = {QColor(0, 255, 0), QColor(255, 0, 0)};
    const char* buttons[] = {"&Save", "&Cancel"};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(buttons[i]), dlg);
        b->setGeometry(380, 250 + 60 * i, 120, 30);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Button, colours[i]);
        b->setPalette(pal);
        QObject::connect(b, &QPushButton::clicked, dlg, &QDialog::close);
    }
    dlg->setModal(true);
    dlg->show();
}

void Ask(QWidget* owner) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Bare box"), QStringLiteral("Are you sure?"),
                                QMessageBox::Yes | QMessageBox::No, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
}

void SpawnBurst(const std::string& file, int rows, const std::string& terminal) {
    // The options are made once and the standard files dup2()ed from descriptors
    // kept on /dev/null, as Tavorine's starts do.
    FloorSpawn opts;
    MakeFloorSpawn(&opts);
    for (int r = 0; r < rows; ++r) {
        std::string command = "echo " + std::to_string(r) + " >> " + file;
        std::string title = "Burst " + std::to_string(r);
        std::string term = terminal;
        char sh[] = "/bin/sh", dashC[] = "-c", dashT[] = "-T", dashE[] = "-e";
        char* argv[] = {sh, dashC, command.data(), nullptr};
        char* termArgv[] = {term.data(), dashT, title.data(), dashE, sh, dashC, command.data(), nullptr};
        pid_t pid;
        if (terminal.empty())
            posix_spawn(&pid, "/bin/sh", &opts.actions, &opts.attr, argv, environ);
        else
            posix_spawn(&pid, term.c_str(), &opts.actions, &opts.attr, termArgv, environ);
    }
    FreeFloorSpawn(&opts);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int width = 560, height = 330, rows = 0, tickRow = -1;
    bool exitOnPaint = false, longest = false, clock = false;
    std::string burst, burstTerminal;
    QString title = QStringLiteral("Bare window");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--title") && i + 1 < argc) {
            title = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--exit-on-paint")) {
            exitOnPaint = true;
        } else if (!std::strcmp(argv[i], "--long")) {
            longest = true;
        } else if (!std::strcmp(argv[i], "--clock")) {
            clock = true;
        } else if (!std::strcmp(argv[i], "--tick-row") && i + 1 < argc) {
            tickRow = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--burst") && i + 1 < argc) {
            burst = argv[++i];
        } else if (!std::strcmp(argv[i], "--burst-terminal") && i + 1 < argc) {
            burstTerminal = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bare_window [--size WxH] [--rows N] [--title TEXT] [--exit-on-paint] [--long]"
                                 " [--clock] [--tick-row ROW] [--burst FILE] [--burst-terminal PATH]\n");
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(title);
    window.setFixedSize(width, height);
    auto* layout = new QVBoxLayout(&window);
    auto* menu = new QMenuBar(&window);
    QMenu* view = menu->addMenu(QStringLiteral("&View"));
    QAction* iconView = view->addAction(QStringLiteral("&Icon"));
    QAction* detailsView = view->addAction(QStringLiteral("&Details"));
    view->addSeparator();
    view->addAction(QStringLiteral("E&xit"));
    menu->addMenu(QStringLiteral("E&vents"))->addAction(QStringLiteral("Re&set"));
    layout->setMenuBar(menu);

    const int columns = 8;
    auto* table = new QTableWidget(rows, columns, &window);
    table->setHorizontalHeaderLabels({"Icon", "Name", "Program", "Parameters", "SMTWTFS", "Time", "Ran", "Last"});
    table->verticalHeader()->hide();
    for (int r = 0; r < rows; ++r) {
        QString texts[columns] = {QString(),
                                  QStringLiteral("Event %1").arg(r + 1),
                                  QStringLiteral("/usr/bin/printf"),
                                  QStringLiteral("'%1\\n'").arg(r),
                                  QStringLiteral(" NNNNNNN"),
                                  QStringLiteral("12:00"),
                                  QStringLiteral("N"),
                                  QStringLiteral("00:00")};
        if (longest) {
            texts[1] = QString(31, QLatin1Char('n'));
            texts[2] = QString(254, QLatin1Char('p'));
            texts[3] = QString(63, QLatin1Char('a'));
        }
        for (int c = 0; c < columns; ++c) table->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    // Columns fit their widest cell, as Tavorine's do.
    table->resizeColumnsToContents();
    // The icon view: the same rows as a list of icons.
    auto* icons = new QListView(&window);
    icons->setViewMode(QListView::IconMode);
    icons->setModel(table->model());
    icons->setModelColumn(1);
    auto* views = new QStackedWidget(&window);
    views->addWidget(table);
    views->addWidget(icons);
    QObject::connect(iconView, &QAction::triggered, views, [views] { views->setCurrentIndex(1); });
    QObject::connect(detailsView, &QAction::triggered, views, [views] { views->setCurrentIndex(0); });
    layout->addWidget(views);

    auto* buttons = new QHBoxLayout;
    for (const char* text : {"&Add Event", "&Edit Event", "&Delete Event"}) {
        auto* b = new QPushButton(text);
        buttons->addWidget(b);
        if (text[1] == 'A') QObject::connect(b, &QPushButton::clicked, &window, [&window] { OpenDialog(&window); });
        if (text[1] == 'E') QObject::connect(b, &QPushButton::clicked, &window, [&window] { Ask(&window); });
    }
    buttons->addStretch();
    auto* label = new QLabel(QTime::currentTime().toString(QStringLiteral("HH:mm")));
    buttons->addWidget(label);
    QTimer ticks;
    if (clock) {
        QObject::connect(&ticks, &QTimer::timeout, label, [label, table, tickRow] {
            QString text = QTime::currentTime().toString(QStringLiteral("HH:mm"));
            if (label->text() == text) return;
            label->setText(text);
            if (tickRow < 0 || tickRow >= table->rowCount()) return;
            table->item(tickRow, 6)->setText(QStringLiteral("Y"));
            table->item(tickRow, 7)->setText(text);
        });
        ticks.start(20000);
    }
    if (!burst.empty())
        QTimer::singleShot(20000, &window, [burst, rows, burstTerminal] { SpawnBurst(burst, rows, burstTerminal); });
    layout->addLayout(buttons);
    auto* options = new QHBoxLayout;
    options->addWidget(new QCheckBox(QStringLiteral("Start &Minimized")));
    options->addWidget(new QCheckBox(QStringLiteral("E&xecute on selection")));
    layout->addLayout(options);

    PaintWatch watch;
    if (exitOnPaint) window.installEventFilter(&watch);
    window.show();
    return app.exec();
}
