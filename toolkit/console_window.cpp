// The console window: the widget that shows the program's output and takes its typed lines, the
// feed and stream buffers that carry output to it from the program thread, and the echo on the
// process's own streams.
#include "toolkit/console_window.h"

#include "toolkit/gui_thread.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace {

constexpr int consoleWidth = 900;
constexpr int consoleHeight = 500;

// Whether the console's copy on standard output stops in the middle of a line.
std::atomic<bool> outputLineOpen = false;

}  // namespace

void copyToProcess(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    if (stream == stdout && !text.empty()) outputLineOpen = text.back() != '\n';
}

bool processOutputLineOpen() {
    return outputLineOpen;
}

void TypedLines::push(std::optional<std::string> line) {
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    ready.notify_one();
}

std::optional<std::string> TypedLines::pop() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return !lines.empty(); });
    std::optional<std::string> line = std::move(lines.front());
    lines.pop_front();
    return line;
}

// The console window: the program's output above, and the line being typed at the end. Output
// goes in front of the typed text, so that typing is never split; everything before the typed
// text is read-only.
class ConsoleWindow : public QPlainTextEdit {
public:
    ConsoleWindow(TypedLines& typed, std::function<void()> closed)
        : typed(typed), closed(std::move(closed)) {
        setObjectName("console");
        setUndoRedoEnabled(false);
        setAcceptDrops(false);
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }

    // Shows the pieces in order in one edit, each run of one colour inserted at once, so that a
    // burst of output costs one layout and one scroll.
    void showText(const std::vector<OutputText>& pieces) {
        QTextCursor cursor(document());
        cursor.setPosition(inputStart);
        cursor.beginEditBlock();
        for (auto piece = pieces.begin(); piece != pieces.end();) {
            QString run;
            const bool isError = piece->isError;
            for (; piece != pieces.end() && piece->isError == isError; ++piece)
                run += QString::fromStdString(piece->text);
            QTextCharFormat format;
            if (isError) format.setForeground(Qt::red);
            cursor.insertText(run, format);
        }
        cursor.endEditBlock();
        inputStart = cursor.position();
        ensureCursorVisible();
    }

    // Starts a fresh line unless the output already stands at the start of one.
    void beginLine() {
        const QChar before = document()->characterAt(inputStart - 1);
        if (inputStart > 0 && before != QChar::ParagraphSeparator && before != QLatin1Char('\n'))
            showText({{"\n", false}});
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_D && event->modifiers() == Qt::ControlModifier) {
            if (typedText().isEmpty()) endInput();
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            submit();
            return;
        }
        if (key == Qt::Key_Home && !(event->modifiers() & Qt::ShiftModifier)) {
            QTextCursor cursor = textCursor();
            cursor.setPosition(std::max(inputStart, cursor.block().position()));
            setTextCursor(cursor);
            return;
        }
        // These can reach back past the start of the typed text.
        if (event->matches(QKeySequence::DeleteStartOfWord) ||
            event->matches(QKeySequence::DeleteCompleteLine))
            return;
        if (edits(event)) {
            keepCursorInTypedText();
            const QTextCursor cursor = textCursor();
            if (key == Qt::Key_Backspace && !cursor.hasSelection() &&
                cursor.position() == inputStart)
                return;
            setCurrentCharFormat(QTextCharFormat());
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void insertFromMimeData(const QMimeData* source) override {
        keepCursorInTypedText();
        setCurrentCharFormat(QTextCharFormat());
        const QStringList lines = source->text().remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) submit();
            textCursor().insertText(lines[i]);
        }
    }

    // An input method's text goes where typed keys go, and what it replaces around the cursor
    // stops at the start of the typed text. Its events that change no text leave a selection in
    // the transcript alone, for copying.
    void inputMethodEvent(QInputMethodEvent* event) override {
        const bool edits = !event->commitString().isEmpty() || !event->preeditString().isEmpty() ||
                           event->replacementLength() > 0;
        if (!edits) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        keepCursorInTypedText();
        setCurrentCharFormat(QTextCharFormat());
        const int reach = inputStart - textCursor().selectionStart();
        if (event->replacementStart() >= reach) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        const int replacementEnd = event->replacementStart() + event->replacementLength();
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        kept.setCommitString(event->commitString(), reach, std::max(0, replacementEnd - reach));
        QPlainTextEdit::inputMethodEvent(&kept);
    }

    // Only what leaves the transcript as it is: the standard menu could cut or delete in it.
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu;
        menu.addAction(tr("Copy"), this, &QPlainTextEdit::copy)
            ->setEnabled(textCursor().hasSelection());
        menu.addAction(tr("Select All"), this, &QPlainTextEdit::selectAll);
        menu.exec(event->globalPos());
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        closed();
    }

private:
    static bool edits(QKeyEvent* event) {
        const int key = event->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab) return true;
        if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) return true;
        return !event->text().isEmpty() && event->text().front().isPrint();
    }

    void keepCursorInTypedText() {
        if (textCursor().selectionStart() >= inputStart) return;
        moveCursor(QTextCursor::End);
    }

    QString typedText() const {
        QTextCursor cursor(document());
        cursor.setPosition(inputStart);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        return cursor.selectedText();
    }

    // Ends the typed line: it becomes part of the transcript and goes to getLine.
    void submit() {
        const QString line = typedText();
        endTypedLine();
        typed.push(line.toStdString());
    }

    void endInput() {
        endTypedLine();
        typed.push(std::nullopt);
    }

    void endTypedLine() {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText("\n", QTextCharFormat());
        inputStart = cursor.position();
        setTextCursor(cursor);
    }

    TypedLines& typed;
    std::function<void()> closed;
    int inputStart = 0;
};

ConsoleWindow* openConsoleWindow(const std::string& title, TypedLines& typed,
                                 std::function<void()> closed) {
    auto* window = new ConsoleWindow(typed, std::move(closed));
    window->setWindowTitle(QString::fromStdString(title));
    window->resize(consoleWidth, consoleHeight);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->move(screen.center() - QPoint(consoleWidth / 2, consoleHeight / 2));
    window->show();
    return window;
}

void moveConsoleWindow(ConsoleWindow& window, double x, double y) {
    window.move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

void setConsoleWindowFont(ConsoleWindow& window, const std::string& family, int points) {
    window.setFont(QFont(QString::fromStdString(family), points));
}

void deleteConsoleWindow(ConsoleWindow* window) {
    delete window;
}

void ConsoleFeed::showText(const std::string& text, bool isError) {
    push(OutputText{text, isError});
}

void ConsoleFeed::setTitle(const std::string& title) {
    push([title](ConsoleWindow& window) { window.setWindowTitle(QString::fromStdString(title)); });
}

void ConsoleFeed::beginLine() {
    push([](ConsoleWindow& window) { window.beginLine(); });
}

void ConsoleFeed::push(Entry entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
    if (takePosted) return;
    takePosted = true;
    // The window may be deleted before this runs. It is checked on the GUI thread, where it is
    // deleted, and while it is there so is the feed.
    postToGuiThread([this, shown = QPointer<ConsoleWindow>(window)] {
        if (shown) showAll();
    });
}

void ConsoleFeed::showAll() {
    std::vector<Entry> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(entries);
        takePosted = false;
    }
    std::vector<OutputText> text;
    for (Entry& entry : taken) {
        if (auto* piece = std::get_if<OutputText>(&entry)) {
            text.push_back(std::move(*piece));
            continue;
        }
        if (!text.empty()) window->showText(text);
        text.clear();
        std::get<std::function<void(ConsoleWindow&)>>(entry)(*window);
    }
    if (!text.empty()) window->showText(text);
}

ConsoleStream::int_type ConsoleStream::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(mutex);
    pending += traits_type::to_char_type(c);
    return c;
}

std::streamsize ConsoleStream::xsputn(const char* text, std::streamsize count) {
    std::lock_guard lock(mutex);
    pending.append(text, static_cast<std::size_t>(count));
    return count;
}

int ConsoleStream::sync() {
    std::lock_guard lock(mutex);
    if (pending.empty()) return 0;
    copyToProcess(copy, pending);
    feed.showText(pending, isError);
    pending.clear();
    return 0;
}
