/*
 * Builds a dialog of link buttons from two tables and keeps each entry's widgets and address in a
 * map under a short key. The key ties everything together: it forms the button's object name,
 * which Qt matches to a click slot, and the slot uses it to look up the address to open.
 * Construction therefore runs in a fixed order: build the widgets, connect the slots by name, then
 * assign addresses. setEntry is the one place that stores an address and decides visibility, and
 * the public setters all lead to it.
 */
#include "Zui/ZuiDialogHelp.h"

#include "Zui/ZuiProjectInfo.h"
#include "Zui/ZuiWebAddress.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *line(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QFont captionFont(int points, bool bold)
{
    QFont f;
    f.setPointSize(points);
    f.setBold(bold);
    // setBold itself changes the weight, so this later call has the last word.
    f.setWeight(bold ? 75 : 50);
    return f;
}

// A button centred between two spacers, in its own row layout.
QHBoxLayout *centred(QWidget *w)
{
    auto *row = new QHBoxLayout();
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(w);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

// Surrounds a grid with expanding spacers.
QHBoxLayout *spaced(QGridLayout *grid, const char *name)
{
    auto *row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addLayout(grid);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

} // namespace

// Makes the button and caption as children of the dialog, which owns them; the returned Entry just
// carries pointers. description stays null and url empty until the caller or setEntry fills them.
ZuiDialogHelp::Entry ZuiDialogHelp::makeEntry(const QString &key, const QString &icon, int iconSide,
                                             const QString &caption, const QFont &font, Qt::Alignment alignment)
{
    Entry e;
    e.button = new QToolButton(this);
    // This name is half of the click connection: key "Forum" gives "toolButtonForum", which needs
    // a slot on_toolButtonForum_clicked.
    e.button->setObjectName(QStringLiteral("toolButton") + key);
    e.button->setIconSize(QSize(iconSide, iconSide));
    e.button->setText(QStringLiteral("..."));
    e.button->setIcon(QIcon(icon));
    e.caption = new QLabel(caption, this);
    e.caption->setObjectName(QStringLiteral("label") + key);
    e.caption->setFont(font);
    e.caption->setAlignment(alignment);
    return e;
}

void ZuiDialogHelp::buildForm()
{
    setObjectName(QStringLiteral("ZuiDialogHelp"));
    resize(687, 290);
    setWindowTitle(tr("Help"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(line(this, "line_2"));

    struct Large
    {
        const char *key, *icon;
        QString caption, description;
    };
    // Each key must match a slot name and the strings used in the constructor and setters. The
    // "UI:" icon paths rely on the search path that ZuiInit sets.
    const Large large[] = {
        {"Documentation", "UI:help_user_manual_icon_64px.png", tr("Documentation"),
         tr("Read the user manual, find explanations for all features, learn important notions.")},
        {"Tutorials", "UI:help_case_studies_icon_64px.png", tr("Case studies"),
         tr("Discover real applications in the field and follow their achievement step by step.")},
        {"Video", "UI:help_video_tutorials_icon_64px.png", tr("Video tutorials"),
         tr("Learn how to use the software features efficiently thanks to these short videos.")},
        {"Forum", "UI:help_forum_icon_64px.png", tr("Forums"),
         tr("Join the community: interact with other users, ask questions and share your experience.")},
        {"Website", "UI:help_general_icon_64px.png", ZuiProjectInfo::websiteName(),
         tr("Stay up-to-date: follow the news and discover all products and services from Orvek.")},
    };
    // Rows of this grid: 0 button, 1 caption, 2 a thin gap, 3 description; each entry takes one
    // column.
    auto *grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    int column = 0;
    for (const Large &l : large) {
        const QString key = QString::fromLatin1(l.key);
        Entry e = makeEntry(key, QString::fromLatin1(l.icon), 64, l.caption, captionFont(10, true), Qt::AlignCenter);
        grid->addLayout(centred(e.button), 0, column);
        grid->addWidget(e.caption, 1, column);
        e.description = new QLabel(l.description, this);
        // Descriptions are named like "labelForum2", apart from the web site's, which has an
        // underscore. The suffix keeps them distinct from the caption "labelForum".
        e.description->setObjectName(key == QLatin1String("Website") ? QStringLiteral("labelWebsite_2")
                                                                     : QStringLiteral("label") + key + "2");
        e.description->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
        e.description->setWordWrap(true);
        e.description->setMargin(3);
        e.description->setMinimumWidth(120);
        grid->addWidget(e.description, 3, column);
        // The map stores a copy, so the description has to be set before this line.
        m_entries.insert(key, e);
        ++column;
    }
    // An empty label in a one-point font holds row 2 open between captions and descriptions.
    auto *gap = new QLabel(this);
    gap->setObjectName(QStringLiteral("label"));
    gap->setFont(captionFont(1, false));
    grid->addWidget(gap, 2, 2);
    layout->addLayout(spaced(grid, "horizontalLayout_14"));

    layout->addWidget(line(this, "line"));
    auto *community = new QLabel(tr("Orvek Community"), this);
    community->setObjectName(QStringLiteral("label_3"));
    community->setFont(captionFont(12, false));
    community->setAlignment(Qt::AlignCenter);
    community->setMargin(6);
    layout->addWidget(community);

    struct Small
    {
        const char *key, *icon;
        QString caption;
    };
    // Facebook appears twice with the same icon and caption: the first gets its address in the
    // constructor, the second from SetFacebookPage.
    const Small small[] = {
        {"Blog", "UI:blog.png", tr("Blog")},
        {"Facebook", "UI:facebook.png", tr("Facebook")},
        {"Facebook2", "UI:facebook.png", tr("Facebook")},
        {"Twitter", "UI:twitter.png", tr("Twitter")},
        {"Google", "UI:google-plus.png", tr("Google+")},
        {"YouTube", "UI:youtube.png", tr("YouTube")},
        {"Flickr", "UI:flickr.png", tr("Flickr")},
    };
    auto *grid2 = new QGridLayout();
    grid2->setObjectName(QStringLiteral("gridLayout_2"));
    // The counter is shared with the grid above and would otherwise start at 5.
    column = 0;
    for (const Small &s : small) {
        const QString key = QString::fromLatin1(s.key);
        Entry e = makeEntry(key, QString::fromLatin1(s.icon), 32, s.caption, captionFont(10, false),
                            Qt::AlignHCenter | Qt::AlignTop);
        grid2->addLayout(centred(e.button), 0, column);
        grid2->addWidget(e.caption, 1, column);
        // description is left null for these entries, which setEntry checks for.
        m_entries.insert(key, e);
        ++column;
    }
    layout->addLayout(spaced(grid2, "horizontalLayout_13"));
    // Takes up spare height so that the rows above stay together at the top.
    layout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

ZuiDialogHelp::ZuiDialogHelp(QWidget *parent) : QDialog(parent)
{
    buildForm();
    // Finds children by object name, so it must come after buildForm. A key without a matching
    // slot still compiles, but its button does nothing.
    QMetaObject::connectSlotsByName(this);
    setEntry(QStringLiteral("Documentation"), ZuiProjectInfo::documentation(), true);
    setEntry(QStringLiteral("Forum"), ZuiProjectInfo::forum(), true);
    setEntry(QStringLiteral("Website"), ZuiProjectInfo::website(), true);
    setEntry(QStringLiteral("Blog"), ZuiProjectInfo::blog(), true);
    setEntry(QStringLiteral("Facebook"), ZuiProjectInfo::facebook(), true);
    setEntry(QStringLiteral("Twitter"), ZuiProjectInfo::twitter(), true);
    setEntry(QStringLiteral("Google"), ZuiProjectInfo::googlePlus(), true);
    setEntry(QStringLiteral("YouTube"), ZuiProjectInfo::youTube(), true);
    // Hidden explicitly, since child widgets otherwise appear along with the dialog. Their setters
    // reveal them once an address is given.
    for (const char *hidden : {"Tutorials", "Video", "Facebook2", "Flickr"})
        setEntry(QString::fromLatin1(hidden), QString(), false);
}

ZuiDialogHelp::~ZuiDialogHelp() = default;

// Stores the address and shows or hides all the entry's widgets together. An empty address hides
// the entry even when show is true, so passing an empty string to a setter such as SetForumUrl
// removes a link that was visible. An unknown key is ignored.
void ZuiDialogHelp::setEntry(const QString &key, const QString &url, bool show)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    it->url = url;
    const bool visible = show && !url.isEmpty();
    it->button->setVisible(visible);
    it->caption->setVisible(visible);
    if (it->description)
        it->description->setVisible(visible);
}

// value() returns a blank Entry for an unknown key and leaves the map unchanged, so this can stay
// const.
void ZuiDialogHelp::open(const QString &key) const { ZuiOpenWebAddress(m_entries.value(key).url); }

// These setters replace the address given at construction, if there was one, and show the entry;
// the tutorials and video entries first appear this way.
void ZuiDialogHelp::SetDocumentationUrl(const QString &url) { setEntry(QStringLiteral("Documentation"), url, true); }
void ZuiDialogHelp::SetTutorialsUrl(const QString &url) { setEntry(QStringLiteral("Tutorials"), url, true); }
void ZuiDialogHelp::SetVideoUrl(const QString &url) { setEntry(QStringLiteral("Video"), url, true); }
void ZuiDialogHelp::SetForumUrl(const QString &url) { setEntry(QStringLiteral("Forum"), url, true); }
void ZuiDialogHelp::SetBlogUrl(const QString &url) { setEntry(QStringLiteral("Blog"), url, true); }

void ZuiDialogHelp::setPage(const QString &key, const QString &name, const QString &url)
{
    setEntry(key, url, true);
    // The Entry is a temporary copy, but the pointer in it is the label on screen. It is null for
    // an unknown key.
    QLabel *caption = m_entries.value(key).caption;
    if (!name.isEmpty() && caption)
        caption->setText(caption->text() + QLatin1Char('\n') + name);
}

void ZuiDialogHelp::SetFacebookPage(const QString &name, const QString &url)
{
    // Uses the second Facebook entry, so the one set up in the constructor keeps its own address.
    setPage(QStringLiteral("Facebook2"), name, url);
}

void ZuiDialogHelp::SetFlickrPage(const QString &name, const QString &url) { setPage(QStringLiteral("Flickr"), name, url); }

// These slots are reached by name alone, so renaming one means renaming its key, and the other way
// round.
void ZuiDialogHelp::on_toolButtonDocumentation_clicked() { open(QStringLiteral("Documentation")); }
void ZuiDialogHelp::on_toolButtonTutorials_clicked() { open(QStringLiteral("Tutorials")); }
void ZuiDialogHelp::on_toolButtonVideo_clicked() { open(QStringLiteral("Video")); }
void ZuiDialogHelp::on_toolButtonForum_clicked() { open(QStringLiteral("Forum")); }
void ZuiDialogHelp::on_toolButtonWebsite_clicked() { open(QStringLiteral("Website")); }
void ZuiDialogHelp::on_toolButtonBlog_clicked() { open(QStringLiteral("Blog")); }
void ZuiDialogHelp::on_toolButtonFacebook_clicked() { open(QStringLiteral("Facebook")); }
void ZuiDialogHelp::on_toolButtonFacebook2_clicked() { open(QStringLiteral("Facebook2")); }
void ZuiDialogHelp::on_toolButtonTwitter_clicked() { open(QStringLiteral("Twitter")); }
void ZuiDialogHelp::on_toolButtonGoogle_clicked() { open(QStringLiteral("Google")); }
void ZuiDialogHelp::on_toolButtonYouTube_clicked() { open(QStringLiteral("YouTube")); }
void ZuiDialogHelp::on_toolButtonFlickr_clicked() { open(QStringLiteral("Flickr")); }

// Replaces the size set in buildForm, and any size the user chose, each time the dialog is shown.
// Entries revealed while it was closed are thus given room; a setter called while it is open
// doesn't pass through here.
void ZuiDialogHelp::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    resize(layout()->sizeHint()); // hidden entries take no room
}
