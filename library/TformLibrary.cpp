/*
 * Shows the preset library in its own window: a searchable, sortable list on the left and the
 * chosen preset's details, tags, notes and parameter values on the right, with buttons to send a
 * preset to the pedal, save the pedal's values, compare, import and export. LibraryListModel only
 * maps view rows to positions in the in-memory LibraryIndex, which TformLibrary rebuilds from the
 * PresetLibrary or refreshes entry by entry after each change. apply_search rebuilds the rows and
 * picks the current row, whose selection signals drive show_current, and show_current saves typed
 * edits of the previous preset before showing the next. A timer started on show and stopped on
 * hide compares the library's data version with the one last read and reloads when another writer
 * changed it, on a worker thread for large libraries.
 */
#include "library/TformLibrary.h"

#include "library/LibraryWords.h"
#include "platform/Dialogs.h"
#include "protocol/Codec.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {

const QString star = QStringLiteral("\u2605");

const QString hollow_star = QStringLiteral("\u2606");

// Converts to local time before formatting, so times kept in UTC show in the player's own zone.
QString local_time(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("d MMM yyyy, HH:mm"));
}

// %L1 groups digits by locale, so 1234 gives "1,234 presets" in an English locale; only exactly 1
// takes the singular form, so 0 gives "0 presets".
QString plural(int n, const char *one, const char *many)
{
    return QStringLiteral("%L1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Items are selectable but not editable, so every table built from these cells stays read-only
// even where edit triggers are on.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Rows are read-only, are selected whole and are sized to the font height plus 8 pixels; the
// vertical header is hidden, so rows carry no numbers.
QTableWidget *value_table(int columns, const QStringList &headers, QWidget *parent)
{
    auto *table = new QTableWidget(0, columns, parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    return table;
}

} // namespace

// The list's rows: the presets a search keeps, in the chosen order.
class LibraryListModel : public QAbstractListModel {
public:
    // Holds the index by reference, so the index must outlive the model and be changed in place;
    // it is never copied.
    explicit LibraryListModel(const LibraryIndex &index, QObject *parent)
        : QAbstractListModel(parent), m_index(index) {}

    // A full reset rather than row inserts, because a new search can reorder every row.
    void show(std::vector<int> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // A flat list: only the invisible root has children.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    // A row beyond the current list gives an empty value, which covers views that ask during a
    // reset.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        // m_rows holds positions into the index's rows, not ids; for example, view row 0 with
        // m_rows {7, 2} reads index row 7.
        const LibraryIndexRow &row = m_index.rows()[m_rows[std::size_t(index.row())]];
        switch (role) {
        case Qt::DisplayRole: return row.favourite ? star + QLatin1Char(' ') + row.name : row.name;
        case Qt::ToolTipRole:
            return QStringLiteral("Changed %1")
                .arg(local_time(QDateTime::fromMSecsSinceEpoch(row.changed_ms, Qt::UTC)));
        // The preset id is kept under UserRole, so callers can read it straight from a model
        // index.
        case Qt::UserRole: return row.id;
        default: return {};
        }
    }
    // Gives 0 for any row outside the list, including the -1 of an invalid current index; 0 stands
    // for "no preset" across the window.
    qint64 id_at(int row) const
    {
        return row >= 0 && row < int(m_rows.size()) ? m_index.rows()[m_rows[std::size_t(row)]].id : 0;
    }
    // The id is first turned into an index position, then that position is searched for among the
    // rows the search kept; the result is -1 when the id is not in the index or the search
    // filtered it out.
    int row_of(qint64 id) const
    {
        const int position = m_index.position(id);
        const auto at = std::find(m_rows.begin(), m_rows.end(), position);
        return position < 0 || at == m_rows.end() ? -1 : int(at - m_rows.begin());
    }

private:
    const LibraryIndex &m_index;
    std::vector<int> m_rows;
};

TformLibrary::TformLibrary(PresetLibrary &library, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_library(library), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("TformLibrary"));
    setWindowTitle(library_window_text::title);
    // The name prompt is a replaceable function; by default it shows a modal input dialog, and an
    // empty result counts as cancelled in every caller.
    ask_text = [this](const QString &title, const QString &label, const QString &text) {
        return QInputDialog::getText(this, title, label, QLineEdit::Normal, text);
    };
    // A folder choice yields one path or none; a file choice yields any number of .txt files, or
    // none when cancelled.
    choose_import = [this](bool folder) {
        if (folder) {
            const QString dir = QFileDialog::getExistingDirectory(this, library_window_text::import_title);
            return dir.isEmpty() ? QStringList() : QStringList{dir};
        }
        return QFileDialog::getOpenFileNames(this, library_window_text::import_title, {},
                                             QStringLiteral("Preset files (*.txt)"));
    };
    // The widgets must exist before the first load, since reload and apply_search fill the list,
    // the count label and the details.
    build();
    // Polls every 1.5 seconds, but only while the window is shown: showEvent starts the timer and
    // hideEvent stops it.
    m_poll = new QTimer(this);
    m_poll->setInterval(1500);
    connect(m_poll, &QTimer::timeout, this, &TformLibrary::look_for_changes);
    // Large libraries are read on a worker thread so the window opens without waiting; smaller
    // ones are read at once.
    if (m_library.preset_count() > read_on_thread_above)
        load_in_background();
    else
        reload();
}

// The worker captures this, so it must have finished before the members it posts to are destroyed.
TformLibrary::~TformLibrary()
{
    if (m_loader.joinable())
        m_loader.join();
}

// Records the version now, so the poll does not start another read of the same data while this one
// runs.
void TformLibrary::load_in_background()
{
    // The first presets by name at once; the whole list when the thread has read it.
    m_version = m_library.data_version();
    // Only an empty index gets the first page, so the list has something to show at once; a later
    // background reload keeps the old full list visible until the new one arrives.
    if (m_index.size() == 0) {
        m_index.load(m_library, first_page);
        apply_search();
    }
    lblCount->setText(QStringLiteral("Reading %1\u2026").arg(plural(m_library.preset_count(), "preset", "presets")));
    // The path is copied into the thread, which opens its own reader on it and never touches
    // m_library from off the GUI thread.
    const QString path = m_library.path();
    m_loader = std::thread([this, path] {
        // Freed with the call when the window is gone before it is made.
        auto index = std::make_shared<LibraryIndex>();
        // A version of -1 tells take_loaded that the reader could not be opened.
        qint64 version = -1;
        {
            PresetLibrary reader;
            if (reader.open_reader(path)) {
                index->load(reader);
                version = reader.data_version();
            }
        }
        // Queued with this as context, so take_loaded runs on the GUI thread; the index travels in
        // a shared pointer held by the posted call.
        QMetaObject::invokeMethod(this, [this, index, version] { take_loaded(index, version); }, Qt::QueuedConnection);
    });
}

// Runs on the GUI thread once the worker has posted its result.
void TformLibrary::take_loaded(const std::shared_ptr<LibraryIndex> &taken, qint64 version)
{
    // The worker's last step was posting this call, so the join waits at most for the thread to
    // end.
    if (m_loader.joinable())
        m_loader.join();
    // When the worker could not read, the library is read here on the GUI thread instead.
    if (version < 0) {
        reload();
        return;
    }
    // Moved into the existing member rather than rebinding, so the model's reference to m_index
    // stays valid; apply_search must follow at once so the model's positions match the new rows.
    m_index = std::move(*taken);
    // The full read may hold newer data for the preset shown, so show_current is made to redraw it
    // even though its id has not changed.
    m_show_again = true;
    apply_search();
    show_current();
    m_show_again = false;
}

void TformLibrary::build()
{
    resize(920, 600);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 8);
    outer->setSpacing(8);

    // The commands on the pedal and on the library as a whole.
    auto *bar = new QHBoxLayout;
    bar->setSpacing(6);
    // setAutoDefault(false) keeps Return in the search and tag fields from clicking the first
    // button.
    auto button = [this](const char *name, const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setAutoDefault(false);
        return b;
    };
    btnLoadToPedal = button("btnLoadToPedal", QStringLiteral("Load to Pedal"),
                            QStringLiteral("Send the selected preset's values to the pedal"));
    btnSavePedalAs = button("btnSavePedalAs", QStringLiteral("Save Pedal As\u2026"),
                            QStringLiteral("Keep the values the pedal holds now as a new preset"));
    btnCompare = button("btnCompare", QStringLiteral("Compare"),
                        QStringLiteral("One preset with the pedal, or two presets with each other"));
    btnHistory = button("btnHistory", QStringLiteral("History"),
                        QStringLiteral("What the pedal held at each status report"));
    btnRecentlyDeleted = button("btnRecentlyDeleted", QStringLiteral("Recently Deleted"),
                                QStringLiteral("Deleted presets, kept for %1 days").arg(recently_deleted_days));
    btnImport = button("btnImport", QStringLiteral("Import Preset Files\u2026"),
                       QStringLiteral("Preset files, or every preset file of a folder"));
    btnExport = button("btnExport", QStringLiteral("Export\u2026"),
                       QStringLiteral("The selected preset as a preset file"));
    // Import opens a menu choosing files or a folder instead of firing at once.
    auto *import_menu = new QMenu(btnImport);
    import_menu->addAction(QStringLiteral("Files\u2026"), this, [this] { importFiles(false); });
    import_menu->addAction(QStringLiteral("Folder\u2026"), this, [this] { importFiles(true); });
    btnImport->setMenu(import_menu);
    QFont strong = btnLoadToPedal->font();
    strong.setBold(true);
    btnLoadToPedal->setFont(strong);
    bar->addWidget(btnLoadToPedal);
    bar->addWidget(btnSavePedalAs);
    bar->addSpacing(12);
    bar->addWidget(btnCompare);
    bar->addWidget(btnHistory);
    bar->addWidget(btnRecentlyDeleted);
    bar->addStretch(1);
    bar->addWidget(btnImport);
    bar->addWidget(btnExport);
    outer->addLayout(bar);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split, 1);

    // The list and its search.
    auto *left = new QWidget(split);
    auto *left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 6, 0);
    left_layout->setSpacing(6);
    edtSearch = new QLineEdit(left);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("Search names, tags and notes"));
    edtSearch->setClearButtonEnabled(true);
    left_layout->addWidget(edtSearch);
    auto *order = new QHBoxLayout;
    cmbSort = new QComboBox(left);
    cmbSort->setObjectName(QStringLiteral("cmbSort"));
    cmbSort->addItems({QStringLiteral("By name"), QStringLiteral("Newest first")});
    chkFavouritesFirst = new QCheckBox(QStringLiteral("Favourites first"), left);
    chkFavouritesFirst->setObjectName(QStringLiteral("chkFavouritesFirst"));
    order->addWidget(cmbSort, 1);
    order->addWidget(chkFavouritesFirst);
    left_layout->addLayout(order);
    lstPresets = new QListView(left);
    lstPresets->setObjectName(QStringLiteral("lstPresets"));
    lstPresets->setUniformItemSizes(true);
    lstPresets->setSpacing(1);
    lstPresets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstPresets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model reads m_index directly, so it needs no copy of the rows and is reset by each
    // search.
    m_model = new LibraryListModel(m_index, this);
    lstPresets->setModel(m_model);
    left_layout->addWidget(lstPresets, 1);
    lblCount = new QLabel(left);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    left_layout->addWidget(lblCount);

    // The preset shown.
    auto *right = new QWidget(split);
    auto *right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(6, 0, 0, 0);
    right_layout->setSpacing(6);
    auto *title_row = new QHBoxLayout;
    lblName = new QLabel(right);
    lblName->setObjectName(QStringLiteral("lblName"));
    QFont big = lblName->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblName->setFont(big);
    lblName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnFavourite = new QToolButton(right);
    btnFavourite->setObjectName(QStringLiteral("btnFavourite"));
    btnFavourite->setCheckable(true);
    btnFavourite->setAutoRaise(true);
    btnFavourite->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnRename = button("btnRename", QStringLiteral("Rename\u2026"), QStringLiteral("Give the preset another name"));
    btnDelete = button("btnDelete", QStringLiteral("Delete"),
                       QStringLiteral("Move the selected presets to Recently Deleted"));
    title_row->addWidget(lblName, 1);
    title_row->addWidget(btnFavourite);
    title_row->addWidget(btnRename);
    title_row->addWidget(btnDelete);
    right_layout->addLayout(title_row);
    lblDetails = new QLabel(right);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    lblDetails->setWordWrap(true);
    right_layout->addWidget(lblDetails);

    auto *form = new QHBoxLayout;
    auto *tags_label = heading(QStringLiteral("Tags"), right);
    edtTags = new QLineEdit(right);
    edtTags->setObjectName(QStringLiteral("edtTags"));
    edtTags->setPlaceholderText(QStringLiteral("bass, live, studio"));
    tags_label->setBuddy(edtTags);
    form->addWidget(tags_label);
    form->addWidget(edtTags, 1);
    right_layout->addLayout(form);
    right_layout->addWidget(heading(QStringLiteral("Notes"), right));
    edtNotes = new QPlainTextEdit(right);
    edtNotes->setObjectName(QStringLiteral("edtNotes"));
    edtNotes->setPlaceholderText(QStringLiteral("Where it is used, what to play it with\u2026"));
    edtNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed at three lines of text plus 16 pixels of frame, so the values table gets the remaining
    // height.
    edtNotes->setFixedHeight(edtNotes->fontMetrics().lineSpacing() * 3 + 16);
    // A plain text edit has no editingFinished signal, so losing focus is caught in eventFilter to
    // save the notes.
    edtNotes->installEventFilter(this);
    right_layout->addWidget(edtNotes);
    tblValues = value_table(3, {QStringLiteral("Parameter"), QStringLiteral("Value"), QStringLiteral("Word")},
                            right);
    tblValues->setObjectName(QStringLiteral("tblValues"));
    // One row per parameter, named once here; show_current only ever rewrites the value and word
    // columns.
    tblValues->setRowCount(parameter_count);
    for (int i = 0; i < parameter_count; ++i)
        tblValues->setItem(i, 0, cell(row_name(ParameterRow(i))));
    tblValues->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblValues->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tblValues->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    right_layout->addWidget(tblValues, 1);

    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({340, 560});

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    outer->addWidget(lblStatus);

    // Any change of search text, order or favourites-first rebuilds the rows.
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { apply_search(); });
    connect(cmbSort, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { apply_search(); });
    connect(chkFavouritesFirst, &QCheckBox::toggled, this, [this] { apply_search(); });
    // Both current-row and selection changes redraw the details; show_current returns early when
    // the preset shown stays the same.
    connect(lstPresets->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { show_current(); });
    connect(lstPresets->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { show_current(); });
    connect(lstPresets, &QListView::doubleClicked, this, [this] { loadToPedal(); });
    connect(btnLoadToPedal, &QPushButton::clicked, this, &TformLibrary::loadToPedal);
    connect(btnSavePedalAs, &QPushButton::clicked, this, &TformLibrary::savePedalAs);
    connect(btnRename, &QPushButton::clicked, this, &TformLibrary::renamePreset);
    connect(btnDelete, &QPushButton::clicked, this, &TformLibrary::deletePresets);
    connect(btnFavourite, &QToolButton::clicked, this, &TformLibrary::setFavourite);
    connect(btnCompare, &QPushButton::clicked, this, &TformLibrary::comparePresets);
    connect(btnHistory, &QPushButton::clicked, this, &TformLibrary::showHistory);
    connect(btnRecentlyDeleted, &QPushButton::clicked, this, &TformLibrary::showRecentlyDeleted);
    connect(btnExport, &QPushButton::clicked, this, &TformLibrary::exportPreset);
    // Tags are saved when editing ends, by Return or by leaving the field.
    connect(edtTags, &QLineEdit::editingFinished, this, &TformLibrary::save_tags);
    edtSearch->setFocus();
}

void TformLibrary::reload()
{
    // The id is taken before the index is reread, since the rows and their positions may change.
    const qint64 keep = current_id();
    m_version = m_library.data_version();
    m_index.load(m_library);
    // The preset shown may have changed elsewhere: shown again.
    m_show_again = true;
    apply_search();
    // The preset that was current is selected again when the new search still keeps it.
    if (keep)
        select(keep);
    show_current();
    m_show_again = false;
}

// Rebuilds the rows from the index and chooses the current row: the preset shown stays current
// when the search keeps it, else the first row, else the details are cleared.
void TformLibrary::apply_search()
{
    const qint64 keep = m_shown;
    // Combo index 1 is "Newest first"; any other index sorts by name.
    const LibrarySort sort = cmbSort->currentIndex() == 1 ? LibrarySort::time : LibrarySort::name;
    m_model->show(m_index.search(edtSearch->text(), sort, chkFavouritesFirst->isChecked()));
    const int shown = m_model->rowCount();
    // With every preset shown the label reads "340 presets"; with a filter keeping 12 of them it
    // reads "12 of 340 presets".
    lblCount->setText(shown == m_index.size() ? plural(shown, "preset", "presets")
                                              : QStringLiteral("%L1 of %2").arg(shown).arg(
                                                    plural(m_index.size(), "preset", "presets")));
    if (keep && m_model->row_of(keep) >= 0)
        select(keep);
    else if (shown > 0)
        lstPresets->setCurrentIndex(m_model->index(0));
    else
        show_current();
}

void TformLibrary::select(qint64 id)
{
    const int row = m_model->row_of(id);
    // Does nothing when the id is not in the current rows, so the current row stays where it is.
    if (row < 0)
        return;
    lstPresets->setCurrentIndex(m_model->index(row));
    lstPresets->scrollTo(m_model->index(row));
}

qint64 TformLibrary::current_id() const
{
    return m_model->id_at(lstPresets->currentIndex().row());
}

// Falls back to the current preset when nothing is selected; the result is empty only when the
// list has no current row either.
QList<qint64> TformLibrary::selected_ids() const
{
    QList<qint64> ids;
    for (const QModelIndex &index : lstPresets->selectionModel()->selectedIndexes())
        ids << m_model->id_at(index.row());
    if (ids.isEmpty() && current_id())
        ids << current_id();
    return ids;
}

int TformLibrary::shown_count() const
{
    return m_model->rowCount();
}

void TformLibrary::show_current()
{
    // An id of 0 means no row is current.
    const qint64 id = current_id();
    // A search that keeps the preset shown leaves its details as they are.
    if (id && id == m_shown && !m_show_again)
        return;
    // What was typed for the preset shown so far is kept first, also when
    // the same preset is shown again after a change from elsewhere.
    if (m_shown)
        save_edits(m_shown);
    m_shown = id;
    // The preset is read from the library rather than the index, so the details show its stored
    // values at this moment.
    const std::optional<LibraryPreset> p = id ? m_library.preset(id) : std::nullopt;
    const bool writable = m_library.writable();
    // Editing controls need both a preset and a writable library; loading to the pedal and export
    // need only a preset.
    for (QWidget *w : {static_cast<QWidget *>(btnRename), static_cast<QWidget *>(btnDelete),
                       static_cast<QWidget *>(btnFavourite), static_cast<QWidget *>(edtTags),
                       static_cast<QWidget *>(edtNotes)})
        w->setEnabled(p && writable);
    btnLoadToPedal->setEnabled(p.has_value());
    btnExport->setEnabled(p.has_value());
    btnSavePedalAs->setEnabled(writable);
    btnImport->setEnabled(writable);
    if (!p) {
        // An empty index and an empty search result get different hints.
        lblName->setText(m_index.size() == 0 ? QStringLiteral("No presets yet") : QStringLiteral("No preset selected"));
        lblDetails->setText(m_index.size() == 0
                                ? QStringLiteral("Save the pedal's values, or import preset files.")
                                : QString());
        btnFavourite->setText(hollow_star + QStringLiteral(" Favourite"));
        btnFavourite->setChecked(false);
        edtTags->clear();
        edtNotes->clear();
        for (int i = 0; i < parameter_count; ++i) {
            tblValues->setItem(i, 1, cell(QString()));
            tblValues->setItem(i, 2, cell(QString()));
        }
        return;
    }
    lblName->setText(p->name);
    btnFavourite->setChecked(p->favourite);
    btnFavourite->setText((p->favourite ? star : hollow_star) + QStringLiteral(" Favourite"));
    QStringList details;
    if (!p->algorithm.isEmpty())
        details << QStringLiteral("Algorithm %1").arg(p->algorithm);
    details << QStringLiteral("Created %1").arg(local_time(p->created));
    // The change time is only listed when it differs from the creation time.
    if (p->changed != p->created)
        details << QStringLiteral("Changed %1").arg(local_time(p->changed));
    lblDetails->setText(details.join(QStringLiteral("  \u00b7  ")));
    edtTags->setText(p->tags.join(QStringLiteral(", ")));
    // The modified flags are cleared after filling, so save_edits sees only what the player types
    // from here on.
    edtTags->setModified(false);
    // Setting the same text again would reset the cursor and undo history, so it is only replaced
    // when it differs.
    if (edtNotes->toPlainText() != p->notes)
        edtNotes->setPlainText(p->notes);
    edtNotes->document()->setModified(false);
    const ParameterWords words = p->words();
    for (int i = 0; i < parameter_count; ++i) {
        const auto row = ParameterRow(i);
        tblValues->setItem(i, 1, cell(readable_word(row, words[std::size_t(i)])));
        // The word column shows the raw word in hex, next to its readable form in the value
        // column.
        tblValues->setItem(i, 2, cell(QStringLiteral("0x") + hex8(words[std::size_t(i)])));
    }
}

void TformLibrary::status(const QString &text)
{
    lblStatus->setText(text);
}

// Common end of every single-preset change: a failed outcome only shows its error, and the list
// stays as it was.
void TformLibrary::changed(qint64 id, const Outcome<Done> &outcome, const QString &text)
{
    if (!outcome) {
        m_dialogs.message(outcome.error());
        return;
    }
    // Typed notes or tags of the preset shown are saved before the list is rebuilt.
    save_edits(m_shown);
    m_version = m_library.data_version();
    // Only the changed preset's entry is reread, not the whole library.
    m_index.refresh(m_library, id);
    // Clearing m_shown makes show_current redraw the preset after the search, even when it is the
    // one just changed.
    m_shown = 0;
    apply_search();
    // The changed preset becomes current again only when the search still keeps it.
    if (m_model->row_of(id) >= 0)
        select(id);
    status(text);
}

bool TformLibrary::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on, so the edit handles its own focus change as usual.
    if (watched == edtNotes && event->type() == QEvent::FocusOut)
        save_notes();
    return QWidget::eventFilter(watched, event);
}

void TformLibrary::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Checks at once on show, so changes made while the window was hidden appear before the first
    // tick.
    look_for_changes();
    m_poll->start();
}

void TformLibrary::hideEvent(QHideEvent *event)
{
    // Typed edits are saved before the window goes, since no focus-out or editing-finished signal
    // may follow.
    save_notes();
    save_tags();
    m_poll->stop();
    QWidget::hideEvent(event);
}

void TformLibrary::look_for_changes()
{
    // Nothing is checked until the index has been loaded.
    if (!loaded())
        return;
    // kq5ctl, or another window, changed the library.
    if (!m_library.is_open() || m_library.data_version() == m_version)
        return;
    // Uses the size of the index already read to choose between a background read and an immediate
    // one.
    if (m_index.size() > read_on_thread_above)
        load_in_background();
    else
        reload();
}

void TformLibrary::save_notes()
{
    save_edits(m_shown);
}

void TformLibrary::save_tags()
{
    save_edits(m_shown);
}

// Writes the notes and tags of the preset with this id only when the player changed them and they
// differ from the stored values; an id of 0, a missing preset or a read-only library writes
// nothing.
void TformLibrary::save_edits(qint64 id)
{
    // The list stays as it is: the name and the order by name have not changed.
    const std::optional<LibraryPreset> p = id ? m_library.preset(id) : std::nullopt;
    if (!p || !m_library.writable())
        return;
    // Only what the player typed: a text shown as it was keeps what another
    // program may have written since.
    const QString notes = edtNotes->toPlainText();
    // The tag field's text is split into a list by library_tags before it is compared with the
    // stored tags.
    const QStringList tags = library_tags(edtTags->text());
    QStringList saved;
    if (edtNotes->document()->isModified() && notes != p->notes) {
        // A failed notes write returns before the tags are tried and leaves both modified flags
        // set, so a later call tries again.
        if (const Outcome<Done> done = m_library.set_notes(id, notes); !done) {
            m_dialogs.message(done.error());
            return;
        }
        saved << QStringLiteral("Notes");
    }
    if (edtTags->isModified() && tags != p->tags) {
        if (const Outcome<Done> done = m_library.set_tags(id, tags); !done) {
            m_dialogs.message(done.error());
            return;
        }
        saved << QStringLiteral("Tags");
    }
    // Cleared also when nothing differed, so text typed back to its stored value is not compared
    // again.
    edtNotes->document()->setModified(false);
    edtTags->setModified(false);
    if (saved.isEmpty())
        return;
    // The index entry and the version are updated, so the poll does not treat this write as a
    // change from elsewhere.
    m_index.refresh(m_library, id);
    m_version = m_library.data_version();
    status(QStringLiteral("%1 of \u201c%2\u201d saved").arg(saved.join(QStringLiteral(" and ")), p->name));
}

void TformLibrary::loadToPedal()
{
    const std::optional<LibraryPreset> p = m_library.preset(current_id());
    // Nothing happens without a current preset or when no load callback is set.
    if (!p || !load_to_pedal)
        return;
    // The status is only set when the callback reports success.
    if (load_to_pedal(p->words(), p->name))
        status(QStringLiteral("\u201c%1\u201d loaded to the pedal").arg(p->name));
}

void TformLibrary::savePedalAs()
{
    // The pedal's values come from an optional callback; without it or without an answer nothing
    // is saved.
    const std::optional<PedalNow> pedal = pedal_now ? pedal_now() : std::nullopt;
    if (!pedal) {
        m_dialogs.message(library_window_text::no_pedal);
        return;
    }
    const QString name = ask_text(library_window_text::save_title, library_window_text::name_label,
                                  m_library.free_name(QStringLiteral("New Preset"))).trimmed();
    if (name.isEmpty())
        return;
    NewPreset preset;
    preset.name = name;
    preset.words = pedal->words;
    preset.algorithm = pedal->algorithm;
    const Outcome<qint64> saved = m_library.save(preset);
    if (!saved) {
        m_dialogs.message(saved.error());
        return;
    }
    // The search is cleared so the new preset is in the list when changed selects it.
    edtSearch->clear();
    changed(*saved, Done{}, QStringLiteral("The pedal's values saved as \u201c%1\u201d").arg(name));
}

void TformLibrary::renamePreset()
{
    const std::optional<LibraryPreset> p = m_library.preset(current_id());
    if (!p)
        return;
    const QString name = ask_text(library_window_text::rename_title, library_window_text::name_label, p->name).trimmed();
    // A blank or unchanged name writes nothing.
    if (name.isEmpty() || name == p->name)
        return;
    changed(p->id, m_library.rename(p->id, name), QStringLiteral("Renamed to \u201c%1\u201d").arg(name));
}

void TformLibrary::deletePresets()
{
    // The shown preset's typed edits are saved first, since it may be among those deleted.
    save_edits(m_shown);
    const QList<qint64> ids = selected_ids();
    int deleted = 0;
    // Stops at the first failure; presets removed before it stay removed and are counted.
    for (const qint64 id : ids) {
        const Outcome<Done> removed = m_library.remove(id);
        if (!removed) {
            m_dialogs.message(removed.error());
            break;
        }
        ++deleted;
        m_index.refresh(m_library, id);
    }
    // Runs after any number of removals, including none, so the list always matches the library.
    m_version = m_library.data_version();
    m_shown = 0;
    apply_search();
    if (deleted > 0)
        status(QStringLiteral("%1 moved to Recently Deleted").arg(plural(deleted, "preset", "presets")));
}

// The argument is the button's new checked state, as clicked passes it.
void TformLibrary::setFavourite(bool on)
{
    const qint64 id = current_id();
    if (!id)
        return;
    changed(id, m_library.set_favourite(id, on), on ? QStringLiteral("Marked as a favourite")
                                                    : QStringLiteral("No longer a favourite"));
}

// Lists only the parameters whose values differ, with a and b as the two value columns.
void TformLibrary::compare(const QString &a_name, const ParameterWords &a, const QString &b_name,
                           const ParameterWords &b)
{
    // The dialog is made once and reused; each call refills its table and title.
    if (!m_compare) {
        m_compare = new QDialog(this);
        m_compare->setObjectName(QStringLiteral("dlgCompare"));
        m_compare->setWindowTitle(QStringLiteral("Compare"));
        m_compare->resize(560, 420);
        auto *layout = new QVBoxLayout(m_compare);
        m_compare_title = heading(QString(), m_compare);
        m_compare_title->setWordWrap(true);
        layout->addWidget(m_compare_title);
        m_compare_table = value_table(3, {}, m_compare);
        m_compare_table->setObjectName(QStringLiteral("tblCompare"));
        m_compare_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        layout->addWidget(m_compare_table, 1);
    }
    const std::vector<RowDifference> rows = differing_rows(a, b);
    m_compare_table->setHorizontalHeaderLabels({QStringLiteral("Parameter"), a_name, b_name});
    m_compare_table->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const RowDifference &d = rows[std::size_t(i)];
        m_compare_table->setItem(i, 0, cell(row_name(d.row)));
        m_compare_table->setItem(i, 1, cell(readable_word(d.row, d.a)));
        m_compare_table->setItem(i, 2, cell(readable_word(d.row, d.b)));
    }
    // For example, three differing rows give "3 of N values differ", N being the parameter count;
    // no differing rows give the "same values" title.
    m_compare_title->setText(rows.empty() ? QStringLiteral("\u201c%1\u201d and \u201c%2\u201d hold the same values")
                                                .arg(a_name, b_name)
                                          : QStringLiteral("%1 of %2 values differ between \u201c%3\u201d and \u201c%4\u201d")
                                                .arg(rows.size())
                                                .arg(parameter_count)
                                                .arg(a_name, b_name));
    m_compare->show();
    m_compare->raise();
}

void TformLibrary::comparePresets()
{
    const QList<qint64> ids = selected_ids();
    // Two selected presets are compared with each other; exactly one is compared with the pedal;
    // any other count gets a message.
    if (ids.size() == 2) {
        const std::optional<LibraryPreset> a = m_library.preset(ids[0]);
        const std::optional<LibraryPreset> b = m_library.preset(ids[1]);
        if (a && b)
            compare(a->name, a->words(), b->name, b->words());
        return;
    }
    if (ids.size() != 1) {
        m_dialogs.message(library_window_text::choose_two);
        return;
    }
    const std::optional<LibraryPreset> a = m_library.preset(ids[0]);
    const std::optional<PedalNow> pedal = pedal_now ? pedal_now() : std::nullopt;
    if (!a)
        return;
    if (!pedal) {
        m_dialogs.message(library_window_text::no_pedal);
        return;
    }
    compare(a->name, a->words(), library_window_text::the_pedal, pedal->words);
}

// The table lists newest first, so each row's Changed column compares with the next row, its older
// neighbour; the last row has no neighbour and reads "first snapshot".
void TformLibrary::fill_history()
{
    const QList<LibrarySnapshot> history = m_library.history();
    m_history_title->setText(QStringLiteral("%1 of what the pedal held, newest first (the last %L2 are kept)")
                                 .arg(plural(int(history.size()), "snapshot", "snapshots"))
                                 .arg(library_history_cap));
    m_history_table->setRowCount(int(history.size()));
    for (int i = 0; i < int(history.size()); ++i) {
        const LibrarySnapshot &s = history[i];
        auto *time = cell(local_time(s.time));
        // The snapshot id is kept on the time cell, where the dialog's buttons read it back.
        time->setData(Qt::UserRole, s.id);
        m_history_table->setItem(i, 0, time);
        m_history_table->setItem(i, 1, cell(s.firmware));
        m_history_table->setItem(i, 2, cell(s.algorithm));
        m_history_table->setItem(i, 3, cell(i + 1 < history.size() ? differing_names(history[i + 1].words(), s.words())
                                                                   : QStringLiteral("first snapshot")));
    }
    if (!history.isEmpty())
        m_history_table->selectRow(0);
}

void TformLibrary::showHistory()
{
    if (!m_history) {
        m_history = new QDialog(this);
        m_history->setObjectName(QStringLiteral("dlgHistory"));
        m_history->setWindowTitle(QStringLiteral("History"));
        m_history->resize(720, 460);
        auto *layout = new QVBoxLayout(m_history);
        m_history_title = heading(QString(), m_history);
        layout->addWidget(m_history_title);
        m_history_table = value_table(4, {QStringLiteral("Time"), QStringLiteral("Firmware"),
                                          QStringLiteral("Algorithm"), QStringLiteral("Changed")},
                                      m_history);
        m_history_table->setObjectName(QStringLiteral("tblHistory"));
        m_history_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (int c = 0; c < 3; ++c)
            m_history_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        m_history_table->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(m_history_table, 1);
        auto *buttons = new QHBoxLayout;
        auto add = [&](const char *name, const QString &text) {
            auto *b = new QPushButton(text, m_history);
            b->setObjectName(QLatin1String(name));
            b->setAutoDefault(false);
            buttons->addWidget(b);
            return b;
        };
        QPushButton *compare_button = add("btnHistoryCompare", QStringLiteral("Compare"));
        QPushButton *save_button = add("btnHistorySave", QStringLiteral("Save as Preset\u2026"));
        QPushButton *load_button = add("btnHistoryLoad", QStringLiteral("Load to Pedal"));
        buttons->addStretch(1);
        layout->addLayout(buttons);

        // Reads the selected rows' snapshots from the library and sorts them by id, so the result
        // does not depend on the order the rows were selected; ids no longer found are skipped.
        auto chosen = [this] {
            QList<LibrarySnapshot> snapshots;
            for (const QModelIndex &row : m_history_table->selectionModel()->selectedRows())
                if (const auto s = m_library.snapshot(m_history_table->item(row.row(), 0)->data(Qt::UserRole).toLongLong()))
                    snapshots << *s;
            std::sort(snapshots.begin(), snapshots.end(),
                      [](const LibrarySnapshot &a, const LibrarySnapshot &b) { return a.id < b.id; });
            return snapshots;
        };
        auto label = [](const LibrarySnapshot &s) { return local_time(s.time); };
        connect(compare_button, &QPushButton::clicked, this, [this, chosen, label] {
            const QList<LibrarySnapshot> s = chosen();
            // As for presets: two snapshots with each other, one with the pedal, any other count
            // gets a message.
            if (s.size() == 2) {
                compare(label(s[0]), s[0].words(), label(s[1]), s[1].words());
                return;
            }
            if (s.size() != 1) {
                m_dialogs.message(library_window_text::choose_two);
                return;
            }
            const std::optional<PedalNow> pedal = pedal_now ? pedal_now() : std::nullopt;
            if (!pedal) {
                m_dialogs.message(library_window_text::no_pedal);
                return;
            }
            compare(label(s[0]), s[0].words(), library_window_text::the_pedal, pedal->words);
        });
        connect(save_button, &QPushButton::clicked, this, [this, chosen, label] {
            const QList<LibrarySnapshot> s = chosen();
            // Saving needs exactly one snapshot; any other selection does nothing.
            if (s.size() != 1)
                return;
            const QString name = ask_text(library_window_text::save_title, library_window_text::name_label,
                                          m_library.free_name(QStringLiteral("Pedal ") + label(s[0])))
                                     .trimmed();
            if (name.isEmpty())
                return;
            NewPreset preset;
            preset.name = name;
            preset.words = s[0].words();
            preset.algorithm = s[0].algorithm;
            const Outcome<qint64> saved = m_library.save(preset);
            if (!saved) {
                m_dialogs.message(saved.error());
                return;
            }
            edtSearch->clear();
            changed(*saved, Done{}, QStringLiteral("Snapshot saved as \u201c%1\u201d").arg(name));
        });
        connect(load_button, &QPushButton::clicked, this, [this, chosen, label] {
            const QList<LibrarySnapshot> s = chosen();
            // The snapshot's time stands in as the name passed to the load callback.
            if (s.size() == 1 && load_to_pedal && load_to_pedal(s[0].words(), label(s[0])))
                status(QStringLiteral("The snapshot of %1 loaded to the pedal").arg(label(s[0])));
        });
    }
    fill_history();
    m_history->show();
    m_history->raise();
}

// Lists the deleted presets with the days left before they go; the preset id is kept on the name
// cell for Restore.
void TformLibrary::fill_deleted()
{
    const QList<LibraryPreset> deleted = m_library.recently_deleted();
    m_deleted_table->setRowCount(int(deleted.size()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < int(deleted.size()); ++i) {
        const LibraryPreset &p = deleted[i];
        auto *name = cell(p.name);
        name->setData(Qt::UserRole, p.id);
        m_deleted_table->setItem(i, 0, name);
        m_deleted_table->setItem(i, 1, cell(local_time(p.deleted)));
        // Days from now to deletion plus the keep period: with a 30-day period, a preset deleted 3
        // days ago shows 27; a past end time is clamped to 0.
        const qint64 left = std::max<qint64>(0, now.daysTo(p.deleted.addDays(recently_deleted_days)));
        m_deleted_table->setItem(i, 2, cell(plural(int(left), "day", "days")));
    }
}

void TformLibrary::showRecentlyDeleted()
{
    if (!m_deleted) {
        m_deleted = new QDialog(this);
        m_deleted->setObjectName(QStringLiteral("dlgRecentlyDeleted"));
        m_deleted->setWindowTitle(QStringLiteral("Recently Deleted"));
        m_deleted->resize(520, 360);
        auto *layout = new QVBoxLayout(m_deleted);
        layout->addWidget(heading(QStringLiteral("Deleted presets can be restored for %1 days.")
                                      .arg(recently_deleted_days),
                                  m_deleted));
        m_deleted_table = value_table(3, {QStringLiteral("Preset"), QStringLiteral("Deleted"),
                                          QStringLiteral("Kept for")},
                                      m_deleted);
        m_deleted_table->setObjectName(QStringLiteral("tblDeleted"));
        m_deleted_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_deleted_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        m_deleted_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        m_deleted_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        layout->addWidget(m_deleted_table, 1);
        auto *restore = new QPushButton(QStringLiteral("Restore"), m_deleted);
        restore->setObjectName(QStringLiteral("btnRestore"));
        restore->setAutoDefault(false);
        auto *row = new QHBoxLayout;
        row->addWidget(restore);
        row->addStretch(1);
        layout->addLayout(row);
        // Restores the selected rows in turn, stopping at the first failure; those restored before
        // it stay restored.
        connect(restore, &QPushButton::clicked, this, [this] {
            const QModelIndexList rows = m_deleted_table->selectionModel()->selectedRows();
            qint64 last = 0;
            QStringList names;
            for (const QModelIndex &row : rows) {
                const qint64 id = m_deleted_table->item(row.row(), 0)->data(Qt::UserRole).toLongLong();
                const Outcome<QString> restored = m_library.restore(id);
                if (!restored) {
                    m_dialogs.message(restored.error());
                    break;
                }
                names << *restored;
                m_index.refresh(m_library, id);
                last = id;
            }
            // Refilled even when nothing was restored, since a failure may follow earlier
            // restores.
            fill_deleted();
            if (!last)
                return;
            m_version = m_library.data_version();
            // The search is cleared so the last preset restored is in the list and can be
            // selected.
            edtSearch->clear();
            m_shown = 0;
            apply_search();
            select(last);
            status(QStringLiteral("Restored: %1").arg(names.join(QStringLiteral(", "))));
        });
    }
    fill_deleted();
    m_deleted->show();
    m_deleted->raise();
}

void TformLibrary::importFiles(bool folder)
{
    // An empty choice, or no chooser set, imports nothing.
    const QStringList paths = choose_import ? choose_import(folder) : QStringList();
    if (paths.isEmpty())
        return;
    // Range 0 to 0 shows a busy bar until the first progress call sets the real maximum; the
    // dialog only appears when importing takes longer than 300 ms.
    QProgressDialog progress(QStringLiteral("Importing preset files\u2026"), QStringLiteral("Stop"), 0, 0, this);
    progress.setObjectName(QStringLiteral("dlgImportProgress"));
    progress.setWindowTitle(library_window_text::import_title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // The callback's return value lets the import go on; pressing Stop makes it return false.
    const ImportSummary summary = m_library.import_paths(paths, [&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        return !progress.wasCanceled();
    });
    progress.reset();
    // The whole library is reread after an import, cancelled or not, since any number of presets
    // may have been added.
    reload();
    m_dialogs.message(summary.text());
    status(QStringLiteral("Imported %1").arg(plural(summary.imported, "preset", "presets")));
}

void TformLibrary::exportPreset()
{
    const std::optional<LibraryPreset> p = m_library.preset(current_id());
    // The preset's stored text goes to the export callback; nothing happens without a current
    // preset or a callback.
    if (p && export_text)
        export_text(p->text);
}

} // namespace quorvane
