// bare_window: the floor the whole program is measured against. A plain Qt window
// of the same size as Tavorine's, with a menu bar, a few buttons, a label and a
// table, and nothing behind them: no timer, no file, no platform layer.
//
//   bare_window [--size WxH] [--rows N] [--title TEXT] [--exit-on-paint]
//
// --exit-on-paint prints the CLOCK_MONOTONIC time of the first paint in
// nanoseconds and exits, for a start-up measurement from inside the process.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <cstdio>
#include <cstring>
#include <ctime>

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int width = 560, height = 330, rows = 0;
    bool exitOnPaint = false;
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
        } else {
            std::fprintf(stderr, "usage: bare_window [--size WxH] [--rows N] [--title TEXT] [--exit-on-paint]\n");
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(title);
    window.setFixedSize(width, height);
    auto* layout = new QVBoxLayout(&window);
    auto* menu = new QMenuBar(&window);
    QMenu* view = menu->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("&Icon"));
    view->addAction(QStringLiteral("&Details"));
    view->addSeparator();
    view->addAction(QStringLiteral("E&xit"));
    menu->addMenu(QStringLiteral("E&vents"))->addAction(QStringLiteral("Re&set"));
    layout->setMenuBar(menu);

    const int columns = 8;
    auto* table = new QTableWidget(rows, columns, &window);
    table->setHorizontalHeaderLabels({"Icon", "Name", "Program", "Parameters", "SMTWTFS", "Time", "Ran", "Last"});
    table->verticalHeader()->hide();
    for (int r = 0; r < rows; ++r) {
        const QString texts[columns] = {QString(), QStringLiteral("Event %1").arg(r + 1),
                                        QStringLiteral("/usr/bin/printf"), QStringLiteral("'%1\\n'").arg(r),
                                        QStringLiteral(" NNNNNNN"), QStringLiteral("12:00"), QStringLiteral("N"),
                                        QStringLiteral("00:00")};
        for (int c = 0; c < columns; ++c) table->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    layout->addWidget(table);

    auto* buttons = new QHBoxLayout;
    for (const char* text : {"&Add Event", "&Edit Event", "&Delete Event"}) buttons->addWidget(new QPushButton(text));
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("12:00")));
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
