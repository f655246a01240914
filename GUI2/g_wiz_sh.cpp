// The wizard shell (see g_wiz_sh.h).
#include "GUI2/g_wiz_sh.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "GUI2/g_errdlg.h"
#include "GUI2/g_wiz_pg.h"
#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "TK/tk_utils.h"
#include "platform/ui/ui_service.h"

namespace {

QString from_wide(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Text that cannot be converted is read as Latin-1, byte by byte, so a message is shown with odd
// letters rather than lost.
QString from_ansi(const std::string& text) {
  try {
    return from_wide(tk_ansi_to_wstring(text));
  } catch (...) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }
}

// The side picture of the pages without a header, drawn to the height it is given.
class side_picture : public QWidget {
 public:
  explicit side_picture(QWidget* parent) : QWidget(parent) {
    // Only the height follows the window; each paint draws the picture anew at the current size,
    // so nothing is stretched.
    setFixedWidth(164);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, brenno_picture(width(), height(), true));
  }
};

}  // namespace

// Every measure derives from s, the side of the square that holds the drawing. A 48 by 48 icon
// gives s = 38.4 and x = y = 4.8; a side picture of 164 by 400 gives s = 90.2, x = 36.9 and y =
// 60, the smaller of 80 and 60.
QPixmap brenno_picture(int width, int height, bool side) {
  QPixmap pm(width, height);
  // A new pixmap has undefined content; the fill also keeps the corners outside the rounded
  // rectangle transparent.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The end point makes the gradient run straight down for the side picture and diagonally for an
  // icon.
  QLinearGradient g(0, 0, side ? 0 : width, height);
  g.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
  g.setColorAt(1, QColor(0x2e, 0x8b, 0x8b));
  if (side) {
    p.fillRect(pm.rect(), g);
  } else {
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, width, height), width / 6.0, height / 6.0);
  }
  // A drum (the dump) pouring into a grid (the database).
  const qreal s = std::min(width, height) * (side ? 0.55 : 0.8);
  const qreal x = (width - s) / 2, y = side ? std::min<qreal>(height * 0.2, 60) : (height - s) / 2;
  p.setPen(QPen(QColor(0xf2, 0xf2, 0xf2), std::max<qreal>(1.0, s / 24)));
  p.setBrush(QColor(0xf2, 0xb1, 0x34));
  const QRectF top(x, y, s * 0.5, s * 0.16);
  QPainterPath drum;
  drum.moveTo(top.left(), top.center().y());
  drum.lineTo(top.left(), top.center().y() + s * 0.36);
  // Qt's angles run counter-clockwise from three o'clock, so 180 plus 180 goes from the left edge
  // through the bottom to the right. The rectangle is the lid moved down by 0.36 s, so the arc
  // meets the side lines without a gap.
  drum.arcTo(QRectF(top.left(), top.top() + s * 0.36, top.width(), top.height()), 180, 180);
  drum.lineTo(top.right(), top.center().y());
  // A sweep of -180 from the right goes back to the left along the front rim and closes the body;
  // the full ellipse drawn next adds the lid.
  drum.arcTo(top, 0, -180);
  p.drawPath(drum);
  p.drawEllipse(top);
  p.setBrush(QColor(0xf2, 0xf2, 0xf2, 200));
  // The grid starts at 0.45 s and the drum ends at 0.5 s, so they overlap; drawn later and
  // slightly transparent, the grid lies in front.
  const QRectF grid(x + s * 0.45, y + s * 0.45, s * 0.55, s * 0.5);
  p.drawRect(grid);
  p.setPen(QPen(QColor(0x1f, 0x4e, 0x79), std::max<qreal>(1.0, s / 40)));
  for (int i = 1; i < 3; ++i)
    p.drawLine(QPointF(grid.left(), grid.top() + grid.height() * i / 3),
               QPointF(grid.right(), grid.top() + grid.height() * i / 3));
  p.drawLine(QPointF(grid.left() + grid.width() / 3, grid.top()),
             QPointF(grid.left() + grid.width() / 3, grid.bottom()));
  return pm;
}

wizard_shell::wizard_shell(const QString& title) : title_(title), help_file_(default_help_file()) {
  tk_wtrace(2, u"wizard_shell::ctor(%s)", title.toStdU16String().c_str());
  setObjectName("wizard");
  setWindowTitle(title);
  setWindowIcon(QIcon(brenno_picture(64, 64, false)));

  header_ = new QWidget(this);
  header_->setObjectName("header");
  header_->setAutoFillBackground(true);
  QPalette pal = header_->palette();
  // The header takes the palette's Base colour, so it follows the desktop's colours instead of a
  // fixed white.
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  header_->setPalette(pal);
  header_title_ = new QLabel(header_);
  header_title_->setObjectName("header_title");
  header_title_->setTextFormat(Qt::PlainText);
  QFont bold = header_title_->font();
  bold.setBold(true);
  header_title_->setFont(bold);
  header_subtitle_ = new QLabel(header_);
  header_subtitle_->setObjectName("header_subtitle");
  header_subtitle_->setTextFormat(Qt::PlainText);
  header_subtitle_->setIndent(16);
  auto* header_pic = new QLabel(header_);
  header_pic->setPixmap(brenno_picture(48, 48, false));
  auto* htexts = new QVBoxLayout;
  htexts->addWidget(header_title_);
  htexts->addWidget(header_subtitle_);
  auto* hl = new QHBoxLayout(header_);
  hl->addLayout(htexts, 1);
  hl->addWidget(header_pic);

  watermark_ = new side_picture(this);
  watermark_->setObjectName("watermark");

  stack_ = new QStackedWidget(this);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->addWidget(watermark_);
  auto* pages_box = new QVBoxLayout;
  pages_box->setContentsMargins(12, 12, 12, 12);
  pages_box->addWidget(stack_);
  body->addLayout(pages_box, 1);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  const struct {
    int id;
    const char* text;
    void (wizard_shell::*press)();
  } defs[] = {{id_back, "< &Back", &wizard_shell::press_back},
              {id_next, "&Next >", &wizard_shell::press_next},
              {id_finish, "Finish", &wizard_shell::press_finish},
              {id_cancel, "Cancel", &wizard_shell::press_cancel},
              {id_help, "Help", &wizard_shell::press_help}};
  for (const auto& d : defs) {
    auto* b = new QPushButton(QString::fromUtf8(d.text), this);
    b->setObjectName(QString::number(d.id));
    // Push buttons in a QDialog are auto-default, so the focused one would take Enter; switched
    // off, Enter goes to the button that set_buttons made the default.
    b->setAutoDefault(false);
    // The member pointer is copied because d refers into defs, which is gone once the constructor
    // returns.
    auto press = d.press;
    connect(b, &QPushButton::clicked, this, [this, press] { (this->*press)(); });
    buttons->addWidget(b);
    buttons_[d.id] = b;
  }
  // Finish takes the place of Next, so one of the two is hidden at any time; set_buttons swaps
  // them.
  buttons_[id_finish]->hide();

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 8);
  top->setSpacing(0);
  auto* header_line = new QFrame(this);
  header_line->setFrameShape(QFrame::HLine);
  header_line->setFrameShadow(QFrame::Sunken);
  // activate finds the line by this name and uses the result unchecked, so the two names must stay
  // the same.
  header_line->setObjectName("header_line");
  top->addWidget(header_);
  top->addWidget(header_line);
  top->addLayout(body, 1);
  top->addWidget(line);
  auto* bbox = new QWidget(this);
  auto* bl = new QVBoxLayout(bbox);
  bl->setContentsMargins(8, 8, 8, 0);
  bl->addLayout(buttons);
  top->addWidget(bbox);

  // F1 gives the help of the Help button, and nothing where that button is off.
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  f1->setObjectName("f1");
  connect(f1, &QShortcut::activated, this, [this] { press_help(); });

  timer_ = new QTimer(this);
  // The page is looked up at each tick, so polling moves to the new page when the wizard changes
  // pages.
  connect(timer_, &QTimer::timeout, this, [this] {
    if (current_ != nullptr) wizard_page::run_guarded([this] { current_->on_timer(); });
  });
  setMinimumSize(560, 400);
}

wizard_shell::~wizard_shell() {
  tk_trace(2, "wizard_shell::dtor");
  // Another sink may have been installed since; only this shell is removed, so that no worker line
  // reaches a destroyed object.
  if (status_sink::installed() == this) status_sink::install(nullptr);
  timer_->stop();
  timer_running_ = false;
}

void wizard_shell::add_page(wizard_page* page) {
  pages_.push_back(page);
  // addWidget makes the stack the page's parent, and a Qt parent deletes the children it still
  // has. Pages owned elsewhere must therefore be destroyed before the shell.
  stack_->addWidget(page);
}

wizard_page* wizard_shell::page(int dialog_id) const {
  for (wizard_page* p : pages_)
    if (p->dialog_id() == dialog_id) return p;
  return nullptr;
}

void wizard_shell::start() {
  if (pages_.empty()) return;
  // Centred on the screen, as the first activation of a sheet does.
  adjustSize();
  if (QScreen* screen = this->screen()) {
    const QRect r = screen->availableGeometry();
    move(r.center() - rect().center());
  }
  activate(pages_.front());
}

int wizard_shell::run() {
  // The first page is set up before exec() shows the window.
  start();
  return exec();
}

void wizard_shell::select_page(int dialog_id) {
  if (wizard_page* p = page(dialog_id)) activate(p);
}

// The order matters: the defaults for the buttons are set first and page_init runs last, so a page
// can override them, as the finish page does with Cancel. current_ is set before page_init so that
// lines logged from there reach the new page. The result of page_init is not used, and a page
// whose setup throws stays shown.
void wizard_shell::activate(wizard_page* p) {
  tk_trace(2, "wizard_page::OnSetActive");
  set_buttons(p->buttons());
  initialize_if();
  current_ = p;
  stack_->setCurrentWidget(p);
  const bool header = (p->flags() & wizard_page::flag_no_header) == 0;
  header_->setVisible(header);
  findChild<QFrame*>("header_line")->setVisible(header);
  watermark_->setVisible(!header);
  header_title_->setText(p->header_title());
  header_subtitle_->setText(p->header_subtitle());
  buttons_[id_help]->setEnabled((p->flags() & wizard_page::flag_help) != 0);
  buttons_[id_cancel]->setEnabled(true);
  wizard_page::run_guarded([p] { p->page_init(); });
}

// Bits 3 enable Back and Next; bits 4 show Finish in place of Next and disable Back; bits 0 leave
// Next visible but disabled. Cancel and Help are not touched.
void wizard_shell::set_buttons(int bits) {
  buttons_[id_back]->setEnabled((bits & wizard_page::btn_back) != 0);
  const bool finish = (bits & wizard_page::btn_finish) != 0;
  buttons_[id_next]->setVisible(!finish);
  buttons_[id_finish]->setVisible(finish);
  buttons_[id_next]->setEnabled((bits & wizard_page::btn_next) != 0);
  buttons_[id_finish]->setEnabled(finish);
  QPushButton* def = finish ? buttons_[id_finish] : buttons_[id_next];
  def->setDefault(true);
}

void wizard_shell::enable_button(int id, bool on) {
  if (QPushButton* b = button(id)) b->setEnabled(on);
}

QPushButton* wizard_shell::button(int id) const {
  // A lookup with find adds no entry for an unknown id, and enable_button then ignores that id.
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// The result is -1 to stay, 0 for the neighbour in the given direction, or the id of a page. Back
// on the first page and Next on the last do nothing.
void wizard_shell::go(int result, int direction) {
  if (result == -1 || current_ == nullptr) return;
  if (result != 0) {
    select_page(result);
    return;
  }
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] != current_) continue;
    // Signed arithmetic is needed: from index 0 a step back must give -1, not wrap to a huge
    // size_t.
    const long long j = static_cast<long long>(i) + direction;
    if (j >= 0 && j < static_cast<long long>(pages_.size())) activate(pages_[static_cast<size_t>(j)]);
    return;
  }
}

void wizard_shell::press_back() {
  if (current_ == nullptr || !buttons_[id_back]->isEnabled()) return;
  // Starting from -1 means that a refusal by on_kill_active or an exception swallowed by
  // run_guarded keeps the current page.
  int r = -1;
  wizard_page* p = current_;
  wizard_page::run_guarded([&] {
    if (p->on_kill_active()) r = p->on_back();
  });
  go(r, -1);
}

void wizard_shell::press_next() {
  // The hidden test matters for bits 6, Next and Finish together, where Next is enabled but not
  // shown.
  if (current_ == nullptr || !buttons_[id_next]->isEnabled() || buttons_[id_next]->isHidden()) return;
  int r = -1;
  wizard_page* p = current_;
  wizard_page::run_guarded([&] {
    if (p->on_kill_active()) r = p->on_next();
  });
  go(r, +1);
}

void wizard_shell::press_finish() {
  if (current_ == nullptr || !buttons_[id_finish]->isEnabled()) return;
  bool close = false;
  wizard_page* p = current_;
  wizard_page::run_guarded([&] { close = p->on_finish(); });
  if (close) {
    // Set before done(), so that a close event raised by the closing is accepted and does not ask
    // the user again.
    closing_ = true;
    done(1);
  }
}

// Clicks on Cancel, Escape and the window's close button all end up here, so a disabled Cancel
// blocks all three. The page decides through on_cancel; an exception there counts as a refusal.
// The timer keeps running until the page agrees.
void wizard_shell::press_cancel() {
  if (current_ == nullptr || !buttons_[id_cancel]->isEnabled()) return;
  bool close = false;
  wizard_page* p = current_;
  wizard_page::run_guarded([&] { close = p->on_cancel(); });
  if (close) {
    closing_ = true;
    kill_timer();
    // The qualified call is needed, as this class's own reject() would lead back here.
    QDialog::reject();
  }
}

void wizard_shell::press_help() {
  if (current_ == nullptr || !buttons_[id_help]->isEnabled()) return;
  wizard_page* p = current_;
  wizard_page::run_guarded([p] { p->on_help(); });
}

void wizard_shell::reject() { press_cancel(); }

void wizard_shell::closeEvent(QCloseEvent* event) {
  if (closing_ || !isVisible()) {
    event->accept();
    return;
  }
  // The event is refused first; if the page agrees, press_cancel closes the dialog itself.
  event->ignore();
  press_cancel();
}

void wizard_shell::initialize_if() {
  tk_trace(2, "wizard_shell::initialize_if");
  initialized_ = true;
}

bool wizard_shell::is_initialized() {
  wizard_shell* s = try_instance();
  return s != nullptr && s->initialized_;
}

void wizard_shell::write_log(const std::string& text) { write_log(from_ansi(text).toStdU16String()); }

void wizard_shell::write_log(const std::u16string& text) {
  tk_wtrace(1, u"wizard_shell::write_log(%s)", text.c_str());
  // The text is captured by reference, so on_gui must not return before the lambda has run.
  ui::on_gui([this, &text] {
    if (current_ == nullptr) return;
    auto* log = current_->control<QPlainTextEdit>(log_id);
    if (log == nullptr) {
      tk_trace(1, "Editbox failed to be initialized");
      return;
    }
    QString t = from_wide(text);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // An empty document already counts one character, its final paragraph mark, hence the -1. With
    // 999,990 characters present, a text of 25 is cut to 10 and later lines are dropped.
    const qsizetype have = log->document()->characterCount() - 1;
    if (have >= log_limit) return;
    if (have + t.size() > log_limit) t.truncate(log_limit - have);
    QTextCursor c = log->textCursor();
    // Text is added through a cursor at the end, so wherever the user has clicked, new lines are
    // appended; setting that cursor then scrolls the log to them.
    c.movePosition(QTextCursor::End);
    c.insertText(t);
    log->setTextCursor(c);
    log->ensureCursorVisible();
  });
}

void wizard_shell::set_timer(unsigned period_ms) {
  // exchange sets the flag and tells whether it was set already, so of two racing callers one gets
  // through. A second call without kill_timer between them throws.
  if (timer_running_.exchange(true)) throw tk_mail_assertion("g_wiz_sh", 281);
  const int period = static_cast<int>(period_ms);
  ui::post_gui([this, period] {
    // The start is only posted; if kill_timer came in the meantime, the flag is false and the
    // timer stays off.
    if (timer_running_.load()) timer_->start(period);
  });
}

void wizard_shell::kill_timer() {
  // The flag is cleared before the timer is stopped, so a start still waiting in the queue finds
  // it false.
  timer_running_ = false;
  ui::on_gui([this] { timer_->stop(); });
}

QString wizard_shell::caption(const char* kind) const {
  const QString k = QString::fromLatin1(kind);
  // With the title "X" the caption is "X Error" once a page was activated, and just "Error" before
  // that; the boxes have no parent until then either.
  return is_initialized() ? title_ + " " + k : k;
}

void wizard_shell::error(const std::string& text) { error(from_ansi(text)); }

void wizard_shell::error(const QString& text) {
  tk_wtrace(3, u"%s", text.toStdU16String().c_str());
  ui::on_gui([&] {
    ui::prompt_service::get().box(is_initialized() ? this : nullptr, ui::box_kind::error, caption("Error"), text);
  });
}

void wizard_shell::message(const QString& text) {
  tk_wtrace(3, u"%s", text.toStdU16String().c_str());
  ui::on_gui([&] {
    ui::prompt_service::get().box(is_initialized() ? this : nullptr, ui::box_kind::message, caption("Message"), text);
  });
}

bool wizard_shell::question(const QString& text) {
  // The lambda writes the answer here, which again needs on_gui to wait until the box is closed.
  bool yes = false;
  ui::on_gui([&] {
    yes = ui::prompt_service::get().box(is_initialized() ? this : nullptr, ui::box_kind::question, caption("Question"),
                                        text);
  });
  return yes;
}

void wizard_shell::engine_missing(const std::string& message, const std::string& link_caption,
                                  const std::string& location) {
  show_engine_missing(from_ansi(message), from_ansi(link_caption), QString::fromUtf8(location.c_str()));
}

void wizard_shell::append_error(const std::string& message) {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  // The first 20 messages are kept and later ones dropped, so the start of a chain of errors
  // survives.
  if (errors_.size() < max_errors) errors_.push_back(message);
}

std::vector<std::string> wizard_shell::errors() const {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  // The copy is made under the lock, so the caller can go through it while workers add more.
  return errors_;
}

void wizard_shell::clear_errors() {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  errors_.clear();
}

QString wizard_shell::default_help_file() {
  try {
    return help_file_for(from_wide(tk_get_module_wpath()));
  } catch (...) {
    // An empty path makes display_help report the missing help file, so a failure here does not
    // stop the shell from being built.
    return QString();
  }
}

// In the build tree the help lies beside the program; installed, the program is in bin/
// and its help in share/<name>/. A missing help keeps the path beside the program, so the
// error names the place a build would have it.
QString wizard_shell::help_file_for(const QString& program) {
  const QFileInfo fi(program);
  const QString base = fi.completeBaseName();
  const QString beside = fi.absolutePath() + "/" + base + ".chm";
  if (QFileInfo(beside).isFile()) return beside;
  // For /opt/x/bin/prog this gives /opt/x/share/prog/prog.chm, as cleanPath resolves the "..". The
  // base name loses only its last suffix: "prog.v2.exe" looks for "prog.v2.chm".
  const QString shared = QDir::cleanPath(fi.absolutePath() + "/../share/" + base + "/" + base + ".chm");
  if (QFileInfo(shared).isFile()) return shared;
  return beside;
}

void wizard_shell::display_help(int topic) {
  tk_trace(2, topic ? "wizard_shell::display_help(%d)" : "wizard_shell::display_help", topic);
  const QFileInfo fi(help_file_);
  if (help_file_.isEmpty() || !fi.isFile()) {
    error(QString("Help file does not exist. Reinstall the program."));
    return;
  }
  // Topic 1014 asks for "topic-1014.html"; topic 0 passes an empty name, which stands for the
  // default page.
  ui::prompt_service::get().show_help(help_file_, topic ? QString("topic-%1.html").arg(topic) : QString());
}
