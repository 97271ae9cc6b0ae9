/*
 * Computes a maximum flow by growing one tree from the source and one from the sink until an arc
 * joins them, the Boykov-Kolmogorov method. maxflow builds the trees with initTrees or repairs
 * them with reuseTrees, then scans active nodes. augment pushes flow through a joining arc, and
 * adoptOrphans finds new parents for the nodes this cut off, or frees them. A node's parentArc
 * leads towards its root; a root's terminalCapacity is positive in the source tree and negative in
 * the sink tree. reuseTrees starts only from nodes given to markNode.
 */
#include "ZImage/seams/MaxFlowGraph.h"

#include "ZTools/ZException.h"

#include <climits>
#include <memory>
#include <new>

namespace {
// Distance of a parent chain that ends at an orphan instead of a terminal; larger than that of any
// chain that counts.
constexpr int32_t InfiniteDistance = INT32_MAX;
constexpr int OrphanBlockSize = 128;
} // namespace

// One orphaned node waiting for adoption.
struct MaxFlowGraph::OrphanRecord
{
    int node = -1;
    OrphanRecord *next = nullptr;
};

// Orphan records in blocks of 128, recycled through a free list; every block
// goes at once when the pool is released.
class MaxFlowGraph::OrphanPool
{
public:
    explicit OrphanPool(const MaxFlowGraph &graph) : m_graph(graph) {}

    // Hands out a detached record. Its node still holds whatever the last user left there, so the
    // caller has to set it.
    OrphanRecord *take()
    {
        if (!m_free) {
            std::unique_ptr<OrphanRecord[]> block;
            try {
                block.reset(new OrphanRecord[OrphanBlockSize]);
                // The newest block goes to the front, where the code below picks it up. Only the
                // owning pointers move; the records keep their addresses, so orphan lists that
                // point to them stay valid.
                m_blocks.insert(m_blocks.begin(), std::move(block));
            } catch (const std::bad_alloc &) {
                m_graph.fail(QStringLiteral("Not enough memory!"), 1061);
            }
            OrphanRecord *records = m_blocks.front().get();
            for (int k = 0; k < OrphanBlockSize; ++k) {
                records[k].next = m_free;
                m_free = &records[k];
            }
        }
        OrphanRecord *record = m_free;
        m_free = record->next;
        record->next = nullptr;
        return record;
    }

    // Overwrites the record's link, so callers take it out of the orphan list and read its
    // successor first.
    void giveBack(OrphanRecord *record)
    {
        record->next = m_free;
        m_free = record;
    }

private:
    const MaxFlowGraph &m_graph;
    std::vector<std::unique_ptr<OrphanRecord[]>> m_blocks;
    OrphanRecord *m_free = nullptr;
};

// ---------------------------------------------------------------------------
// Changed list

MaxFlowGraph::NodeIndexList::NodeIndexList(int blockSize, ErrorCallback errorCallback)
    : m_blockSize(blockSize > 0 ? blockSize : 1), m_errorCallback(std::move(errorCallback))
{
}

void MaxFlowGraph::NodeIndexList::append(int node)
{
    // Goes on to another block before the first entry and whenever the current block is full. With
    // blocks of 4, the fifth node opens block 1. Blocks kept by reset are used again before a new
    // one is allocated.
    if (!m_started || m_blocks[m_current].used == m_blocks[m_current].entries.size()) {
        const size_t next = m_started ? m_current + 1 : 0;
        if (next >= m_blocks.size()) {
            try {
                Block block;
                block.entries.resize(size_t(m_blockSize));
                m_blocks.push_back(std::move(block));
            } catch (const std::bad_alloc &) {
                const QString text = QStringLiteral("Not enough memory!");
                if (m_errorCallback)
                    m_errorCallback(text);
                throw ZException(text, ZLOC("ZImage", 1064));
            }
        }
        m_current = next;
        m_started = true;
        // A block kept from before a reset still has its old count.
        m_blocks[m_current].used = 0;
    }
    Block &block = m_blocks[m_current];
    block.entries[block.used++] = node;
}

std::vector<int> MaxFlowGraph::NodeIndexList::indices() const
{
    std::vector<int> all;
    if (!m_started)
        return all;
    // Blocks past m_current may hold entries from before the last reset and are left out. The
    // result has the order of the appends.
    for (size_t b = 0; b <= m_current; ++b)
        all.insert(all.end(), m_blocks[b].entries.begin(), m_blocks[b].entries.begin() + long(m_blocks[b].used));
    return all;
}

// Keeps the blocks allocated; append clears each count when it reaches that block again.
void MaxFlowGraph::NodeIndexList::reset()
{
    m_started = false;
    m_current = 0;
}

// ---------------------------------------------------------------------------
// Construction and building

MaxFlowGraph::MaxFlowGraph(int nodeEstimate, int edgeEstimate, ErrorCallback errorCallback)
    : m_errorCallback(std::move(errorCallback))
{
    // The floor of 16 also keeps growArcs working, since half of a room of 0 would add nothing.
    // Each edge takes two arcs, one per direction, hence the doubled arc room.
    const int nodes = nodeEstimate > 16 ? nodeEstimate : 16;
    const int edges = edgeEstimate > 16 ? edgeEstimate : 16;
    if (!m_nodes.resize(size_t(nodes)) || !m_arcs.resize(2 * size_t(edges)))
        fail(QStringLiteral("Not enough memory!"), 1061);
    m_nodeRoom = nodes;
    m_arcRoom = 2 * edges;
}

MaxFlowGraph::MaxFlowGraph() : MaxFlowGraph(100, 100, nullptr) {}

MaxFlowGraph::~MaxFlowGraph() { releaseOrphanPool(); }

// Does not return: the callback hears the text first, then the exception leaves. Callers therefore
// go on without testing a result.
void MaxFlowGraph::fail(const QString &text, int location) const
{
    if (m_errorCallback)
        m_errorCallback(text);
    throw ZException(text, ZLOC("ZImage", location));
}

// Frees all records at once, so no orphan list may still be in use. The null pointer makes the
// next maxflow create a fresh pool.
void MaxFlowGraph::releaseOrphanPool()
{
    delete m_orphanPool;
    m_orphanPool = nullptr;
}

void MaxFlowGraph::growNodes(int needed)
{
    // Grows by half, or straight to the need if that is more: a room of 100 becomes 150 for 101
    // nodes, but 200 for 200.
    int room = m_nodeRoom + m_nodeRoom / 2;
    if (room < needed)
        room = needed;
    if (!m_nodes.resize(size_t(room)))
        fail(QStringLiteral("Not enough memory!"), 1061);
    m_nodeRoom = room;
}

void MaxFlowGraph::growArcs()
{
    // Computed in 64 bits so that the sum can pass INT_MAX and be refused below. The room stays
    // even because arcs come in pairs: 50 grows to 75, rounded up to 76.
    int64_t room = int64_t(m_arcRoom) + m_arcRoom / 2;
    if (room & 1)
        ++room;
    if (room > INT_MAX)
        fail(QStringLiteral("Not enough memory!"), 1061);
    if (!m_arcs.resize(size_t(room)))
        fail(QStringLiteral("Not enough memory!"), 1061);
    m_arcRoom = int(room);
}

// Queues the node for the next maxflow that reuses the trees. reuseTrees takes the queue as its
// list of changed nodes, and the flag tells it that this node gets its own turn.
void MaxFlowGraph::markNode(int i)
{
    setActive(i);
    m_nodes[size_t(i)].marked = 1;
}

// Empties the graph but keeps the node and arc arrays for the next one. With the call count back
// at 0, the next maxflow cannot reuse trees.
void MaxFlowGraph::clear()
{
    m_nodeCount = 0;
    m_arcCount = 0;
    releaseOrphanPool();
    m_maxflowCount = 0;
    m_totalFlow = 0.0f;
    m_queueFirst[0] = m_queueFirst[1] = m_queueLast[0] = m_queueLast[1] = None;
    m_orphanFirst = m_orphanLast = nullptr;
    m_changedList = nullptr;
}

// ---------------------------------------------------------------------------
// Queues, orphans, changed list

// Appends i to the next queue unless it is in a queue already.
void MaxFlowGraph::setActive(int i)
{
    Node &node = m_nodes[size_t(i)];
    // A non-None link means that the node is queued, or is the one maxflow is working on, so it
    // cannot be entered twice.
    if (node.nextActive != None)
        return;
    if (m_queueLast[1] != None)
        m_nodes[size_t(m_queueLast[1])].nextActive = i;
    else
        m_queueFirst[1] = i;
    m_queueLast[1] = i;
    // The last node of a queue links to itself, which leaves None free to mean "not queued".
    // Appending A and then B gives A the link B, and B the link B.
    node.nextActive = i;
}

// The next node with a parent from the active queues, or None.
int MaxFlowGraph::nextActive()
{
    for (;;) {
        int i = m_queueFirst[0];
        // When the queue being read runs out, the one that setActive fills takes its place. Nodes
        // activated meanwhile thus wait until the earlier ones are done, so the trees grow roughly
        // breadth first.
        if (i == None) {
            m_queueFirst[0] = i = m_queueFirst[1];
            m_queueLast[0] = m_queueLast[1];
            m_queueFirst[1] = m_queueLast[1] = None;
            if (i == None)
                return None;
        }
        Node &node = m_nodes[size_t(i)];
        if (node.nextActive == i)
            m_queueFirst[0] = m_queueLast[0] = None;
        else
            m_queueFirst[0] = node.nextActive;
        node.nextActive = None;
        // A node may have been freed after it was queued; it has nothing to grow from and is
        // dropped here.
        if (node.parentArc != None)
            return i;
    }
}

// Does nothing unless the running maxflow was given a list. The flag keeps a node from being
// entered twice, however often it changes.
void MaxFlowGraph::addToChangedList(int i)
{
    Node &node = m_nodes[size_t(i)];
    if (!m_changedList || node.inChangedList)
        return;
    m_changedList->append(i);
    node.inChangedList = 1;
}

// Used by augment for nodes that a saturated arc cut off. The ParentOrphan mark matters at once: a
// walk towards the root that meets it knows that the chain is broken.
void MaxFlowGraph::setOrphanFront(int i)
{
    m_nodes[size_t(i)].parentArc = ParentOrphan;
    OrphanRecord *record = m_orphanPool->take();
    record->node = i;
    record->next = m_orphanFirst;
    m_orphanFirst = record;
    if (!m_orphanLast)
        m_orphanLast = record;
}

// Used for nodes that lose their parent during adoption or tree repair, so that they are handled
// after those already listed.
void MaxFlowGraph::setOrphanRear(int i)
{
    m_nodes[size_t(i)].parentArc = ParentOrphan;
    OrphanRecord *record = m_orphanPool->take();
    record->node = i;
    record->next = nullptr;
    if (m_orphanLast)
        m_orphanLast->next = record;
    else
        m_orphanFirst = record;
    m_orphanLast = record;
}

// ---------------------------------------------------------------------------
// Augmentation and adoption

// The tree arcs of both halves of the path are collected on the way to the
// roots, so the push walks the short lists instead of chasing the parent
// links a second time. They go straight into the scratch array through plain
// pointers: the node an arc belongs to is the target of its reverse.
void MaxFlowGraph::augment(int middleArc)
{
    // Plain pointers hold for the whole function because nothing in it adds nodes or arcs;
    // setOrphanFront takes memory only for orphan records.
    Node *const nodes = m_nodes.data();
    Arc *const arcs = m_arcs.data();
    // middleArc runs from a source-tree node to a sink-tree node, so the reverse arc's target is
    // the source-side end.
    const int middleReverse = reverseOf(middleArc);
    float bottleneck = arcs[middleArc].residual;

    // Both halves are walked in one loop: the two parent chains do not depend
    // on each other, so their memory reads overlap.
    int *const sourceBegin = m_pathArcs.data();
    // The source half fills the array from the front, the sink half from the back. They cannot
    // meet: the trees share no node, each node below a root adds one arc, and maxflow gave the
    // array room for one arc per node.
    int *const sinkEnd = sourceBegin + m_pathArcs.size();
    int *sourceEnd = sourceBegin;
    int *sinkBegin = sinkEnd;
    int k = arcs[middleReverse].target;
    int m = arcs[middleArc].target;
    int ak = nodes[k].parentArc;
    int am = nodes[m].parentArc;
    while (ak != ParentTerminal || am != ParentTerminal) {
        if (ak != ParentTerminal) {
            // parentArc points from child to parent, but in the source tree flow runs from parent
            // to child, so the reverse arc limits it.
            const float r = arcs[reverseOf(ak)].residual;
            if (bottleneck > r)
                bottleneck = r;
            *sourceEnd++ = ak;
            k = nodes[k].parent;
            ak = nodes[k].parentArc;
        }
        if (am != ParentTerminal) {
            // In the sink tree flow runs towards the root, along parentArc itself.
            const float r = arcs[am].residual;
            if (bottleneck > r)
                bottleneck = r;
            *--sinkBegin = am;
            m = nodes[m].parent;
            am = nodes[m].parentArc;
        }
    }
    const int sourceRoot = k;
    const int sinkRoot = m;
    // The roots limit the flow too. With arc residuals 5, 3 and 4, a source root of 6 and a sink
    // root of -2, the bottleneck is 2, and only the sink root is used up.
    if (bottleneck > nodes[sourceRoot].terminalCapacity)
        bottleneck = nodes[sourceRoot].terminalCapacity;
    if (bottleneck > -nodes[sinkRoot].terminalCapacity)
        bottleneck = -nodes[sinkRoot].terminalCapacity;

    // Flow taken from one direction is credited to the other, so a later path can undo it. The
    // joining arc belongs to neither tree, so using it up orphans no node.
    arcs[middleReverse].residual += bottleneck;
    arcs[middleArc].residual -= bottleneck;

    // Push along the source tree, from the joining arc to the root.
    for (const int *p = sourceBegin; p != sourceEnd; ++p) {
        const int a = *p;
        arcs[a].residual += bottleneck;
        Arc &reverse = arcs[reverseOf(a)];
        reverse.residual -= bottleneck;
        // Testing for exact zero works with floats because the bottleneck is a copy of one of the
        // limits, and a finite value minus itself is exactly 0. The reverse arc's target is the
        // child that loses its parent.
        if (reverse.residual == 0.0f)
            setOrphanFront(reverse.target);
    }
    nodes[sourceRoot].terminalCapacity -= bottleneck;
    if (nodes[sourceRoot].terminalCapacity == 0.0f)
        setOrphanFront(sourceRoot);

    // Push along the sink tree, from the joining arc to the root (the sink
    // half was filled from the back).
    for (const int *p = sinkEnd; p != sinkBegin;) {
        // Reading backwards from the end gives the arcs in the order in which they were collected.
        const int a = *--p;
        arcs[reverseOf(a)].residual += bottleneck;
        Arc &arc = arcs[a];
        arc.residual -= bottleneck;
        if (arc.residual == 0.0f)
            setOrphanFront(arcs[reverseOf(a)].target);
    }
    nodes[sinkRoot].terminalCapacity += bottleneck;
    // The sink root's negative capacity rises towards 0; at 0 the node has no link to the sink
    // left and needs a parent like any other node.
    if (nodes[sinkRoot].terminalCapacity == 0.0f)
        setOrphanFront(sinkRoot);

    m_totalFlow += bottleneck;
}

// One orphan of the source tree (Sink false) or of the sink tree: the arc
// towards a candidate parent must have residual capacity in the tree's flow
// direction (the reverse arc's for the source tree, the arc's own for the sink
// tree), and the candidate must belong to the same tree.
template <bool Sink> void MaxFlowGraph::processOrphan(int i)
{
    const auto usable = [this](int a) {
        return Sink ? m_arcs[size_t(a)].residual != 0.0f : m_arcs[size_t(reverseOf(a))].residual != 0.0f;
    };
    int bestArc = None;
    int32_t bestDistance = InfiniteDistance;
    for (int a0 = m_nodes[size_t(i)].firstArc; a0 != None; a0 = m_arcs[size_t(a0)].nextOut) {
        const Arc &arc0 = m_arcs[size_t(a0)];
        if (!usable(a0))
            continue;
        int j = arc0.target;
        // A parentArc of None marks a free node, whose inSinkTree is only a leftover, so both
        // tests are needed.
        if (bool(m_nodes[size_t(j)].inSinkTree) != Sink || m_nodes[size_t(j)].parentArc == None)
            continue;
        // Does j still lead to its terminal?
        int32_t d = 0;
        for (;;) {
            Node &nj = m_nodes[size_t(j)];
            // A stamp equal to the clock means that this node's way to its terminal has been
            // checked in this round, so its distance completes the count without walking on.
            if (nj.timestamp == m_clock) {
                d += nj.distance;
                break;
            }
            const int a = nj.parentArc;
            ++d;
            if (a == ParentTerminal) {
                nj.timestamp = m_clock;
                nj.distance = 1;
                break;
            }
            // This also rejects the orphan's own descendants, since their chains run through it
            // and it carries the same mark. Accepting one would close a loop.
            if (a == ParentOrphan) {
                d = InfiniteDistance;
                break;
            }
            j = nj.parent;
        }
        if (d < InfiniteDistance) {
            if (d < bestDistance) {
                bestArc = a0;
                bestDistance = d;
            }
            // Stores the result along the walked chain, so later walks stop early. For an
            // unstamped chain of j, b and a root, d is 3: j gets 3, b gets 2, and the root already
            // has its 1 and ends the loop.
            for (j = arc0.target; m_nodes[size_t(j)].timestamp != m_clock;
                 j = m_nodes[size_t(j)].parent) {
                m_nodes[size_t(j)].timestamp = m_clock;
                m_nodes[size_t(j)].distance = d--;
            }
        }
    }

    Node &node = m_nodes[size_t(i)];
    // Without a usable candidate this stores None, and the node leaves its tree.
    node.parentArc = bestArc;
    if (bestArc != None) {
        node.parent = m_arcs[size_t(bestArc)].target;
        node.timestamp = m_clock;
        node.distance = bestDistance + 1;
        return;
    }
    // The node is now free. Neighbours in its old tree that could reach it become active, so that
    // they may claim it again, and its children become orphans in turn.
    addToChangedList(i);
    for (int a0 = m_nodes[size_t(i)].firstArc; a0 != None; a0 = m_arcs[size_t(a0)].nextOut) {
        const Arc &arc0 = m_arcs[size_t(a0)];
        const int j = arc0.target;
        const Node &nj = m_nodes[size_t(j)];
        const int a = nj.parentArc;
        if (bool(nj.inSinkTree) != Sink || a == None)
            continue;
        if (usable(a0))
            setActive(j);
        // The parent index is out of date for roots and orphans, so it counts only after both have
        // been ruled out.
        if (a != ParentTerminal && a != ParentOrphan && nj.parent == i)
            setOrphanRear(j);
    }
}

void MaxFlowGraph::processSourceOrphan(int i) { processOrphan<false>(i); }

void MaxFlowGraph::processSinkOrphan(int i) { processOrphan<true>(i); }

void MaxFlowGraph::adoptOrphans()
{
    while (m_orphanFirst) {
        // Takes the first orphan alone and sets the others aside. Orphans that arise from it are
        // handled before the rest, so one cut-off subtree is settled before the next begins.
        OrphanRecord *rest = m_orphanFirst->next;
        m_orphanFirst->next = nullptr;
        m_orphanLast = m_orphanFirst;
        while (OrphanRecord *record = m_orphanFirst) {
            m_orphanFirst = record->next;
            if (!m_orphanFirst)
                m_orphanLast = nullptr;
            // The index is copied first because the record may be handed out again while this very
            // orphan is processed.
            const int i = record->node;
            m_orphanPool->giveBack(record);
            if (m_nodes[size_t(i)].inSinkTree)
                processSinkOrphan(i);
            else
                processSourceOrphan(i);
        }
        // The put-aside rest is the list again; its first record is detached
        // before anything is appended, so its end need not be known.
        m_orphanFirst = rest;
        m_orphanLast = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Solving

void MaxFlowGraph::initTrees()
{
    // Starts from nothing: queues, orphans and stamps of an earlier call are dropped, while the
    // residuals and the total flow stay as they are.
    m_queueFirst[0] = m_queueFirst[1] = m_queueLast[0] = m_queueLast[1] = None;
    m_orphanFirst = m_orphanLast = nullptr;
    m_clock = 0;
    for (int i = 0; i < m_nodeCount; ++i) {
        Node &node = m_nodes[size_t(i)];
        node.marked = 0;
        node.inChangedList = 0;
        node.nextActive = None;
        node.timestamp = m_clock;
        // Nodes with capacity left from the source or to the sink become the roots and the first
        // active nodes; the rest start free.
        if (node.terminalCapacity > 0) {
            node.inSinkTree = 0;
            node.parentArc = ParentTerminal;
            setActive(i);
            node.distance = 1;
        } else if (node.terminalCapacity < 0) {
            node.inSinkTree = 1;
            node.parentArc = ParentTerminal;
            setActive(i);
            node.distance = 1;
        } else {
            node.parentArc = None;
        }
    }
}

void MaxFlowGraph::reuseTrees()
{
    // The nodes passed to markNode wait in the second queue. The list is detached here, because
    // the loop queues nodes anew while it walks the old links.
    int i = m_queueFirst[1];
    m_queueFirst[0] = m_queueFirst[1] = m_queueLast[0] = m_queueLast[1] = None;
    m_orphanFirst = m_orphanLast = nullptr;
    // Makes all distances stored by earlier calls count as unchecked.
    ++m_clock;

    while (i != None) {
        Node &node = m_nodes[size_t(i)];
        // Read before setActive overwrites the link; a self-link marks the end of the old list.
        int next = node.nextActive;
        if (next == i)
            next = None;
        node.nextActive = None;
        node.marked = 0;
        setActive(i);

        // Without terminal capacity the node cannot be a root. If it was in a tree, it must look
        // for a parent again, since its old link may no longer hold.
        if (node.terminalCapacity == 0.0f) {
            if (node.parentArc != None)
                setOrphanRear(i);
            i = next;
            continue;
        }

        // The node becomes a root of the tree its capacity now points to; when
        // it changes side, the neighbours hung on it are orphaned and those of
        // the other tree that can reach it across a free arc become active.
        const bool sink = node.terminalCapacity < 0;
        if (node.parentArc == None || bool(node.inSinkTree) != sink) {
            node.inSinkTree = sink ? 1 : 0;
            for (int a = node.firstArc; a != None; a = m_arcs[size_t(a)].nextOut) {
                const Arc &arc = m_arcs[size_t(a)];
                Node &nj = m_nodes[size_t(arc.target)];
                // A marked neighbour has its own turn coming, which makes it a root, orphans it or
                // leaves it free. Its queue link also still belongs to the old list.
                if (nj.marked)
                    continue;
                if (nj.parentArc == reverseOf(a))
                    setOrphanRear(arc.target);
                // Residual in the direction of flow from the source side to the sink side: from
                // the neighbour when this node is now in the sink tree, to the neighbour
                // otherwise.
                const float towardsNode = sink ? m_arcs[size_t(reverseOf(a))].residual : arc.residual;
                if (nj.parentArc != None && bool(nj.inSinkTree) != sink && towardsNode > 0)
                    setActive(arc.target);
            }
            addToChangedList(i);
        }
        node.parentArc = ParentTerminal;
        node.timestamp = m_clock;
        node.distance = 1;
        i = next;
    }

    // Adopt strictly first to last.
    while (OrphanRecord *record = m_orphanFirst) {
        m_orphanFirst = record->next;
        if (!m_orphanFirst)
            m_orphanLast = nullptr;
        const int orphan = record->node;
        m_orphanPool->giveBack(record);
        if (m_nodes[size_t(orphan)].inSinkTree)
            processSinkOrphan(orphan);
        else
            processSourceOrphan(orphan);
    }
}

float MaxFlowGraph::maxflow(bool reuse_trees, NodeIndexList *changed_list)
{
    // Created on demand and kept between calls that reuse the trees.
    if (!m_orphanPool) {
        try {
            m_orphanPool = new OrphanPool(*this);
        } catch (const std::bad_alloc &) {
            fail(QStringLiteral("Not enough memory!"), 1061);
        }
    }
    m_changedList = changed_list;
    if (m_maxflowCount == 0 && reuse_trees)
        fail(QStringLiteral("reuse_trees cannot be used in the first call to maxflow()!"), 1062);
    if (changed_list && !reuse_trees)
        fail(QStringLiteral("changed_list cannot be used without reuse_trees!"), 1063);

    // Provides the room that augment relies on, one entry per node. It must come before the main
    // loop, as augment does not check it.
    if (m_pathArcs.size() < size_t(m_nodeCount)) {
        try {
            m_pathArcs.resize(size_t(m_nodeCount));
        } catch (const std::bad_alloc &) {
            fail(QStringLiteral("Not enough memory!"), 1061);
        }
    }
    if (reuse_trees)
        reuseTrees();
    else
        initTrees();

    // The node whose scan was cut short by a path. It is tried again before the queue, as it may
    // have more joining arcs.
    int current = None;
    for (;;) {
        int i = current;
        if (i != None) {
            m_nodes[size_t(i)].nextActive = None;
            // Adoption may have freed the node, in which case the queue supplies another.
            if (m_nodes[size_t(i)].parentArc == None)
                i = None;
        }
        if (i == None) {
            i = nextActive();
            if (i == None)
                break;
        }

        int joining = None;
        Node &ni = m_nodes[size_t(i)];
        if (!ni.inSinkTree) {
            for (int a = ni.firstArc; a != None; a = m_arcs[size_t(a)].nextOut) {
                const Arc &arc = m_arcs[size_t(a)];
                // A source-tree node can grow only along arcs with residual left.
                if (arc.residual == 0.0f)
                    continue;
                Node &nj = m_nodes[size_t(arc.target)];
                // Claims a free node. Its parentArc is the reverse arc, leading back to this node,
                // and it inherits the stamp because its distance is only as recent as this node's.
                if (nj.parentArc == None) {
                    nj.inSinkTree = 0;
                    nj.parentArc = reverseOf(a);
                    nj.parent = i;
                    nj.timestamp = ni.timestamp;
                    nj.distance = ni.distance + 1;
                    setActive(arc.target);
                    addToChangedList(arc.target);
                } else if (nj.inSinkTree) {
                    joining = a;
                    break;
                } else if (nj.timestamp <= ni.timestamp && nj.distance > ni.distance) {
                    // Hangs a node of the same tree here when that shortens its way and its
                    // distance is not the more recent one. With distances 2 here and 5 there, the
                    // neighbour drops to 3.
                    nj.parentArc = reverseOf(a);
                    nj.parent = i;
                    nj.timestamp = ni.timestamp;
                    nj.distance = ni.distance + 1;
                }
            }
        } else {
            for (int a = ni.firstArc; a != None; a = m_arcs[size_t(a)].nextOut) {
                const Arc &arc = m_arcs[size_t(a)];
                // In the sink tree flow must come from the neighbour to this node, so the reverse
                // arc decides.
                if (m_arcs[size_t(reverseOf(a))].residual == 0.0f)
                    continue;
                Node &nj = m_nodes[size_t(arc.target)];
                if (nj.parentArc == None) {
                    nj.inSinkTree = 1;
                    nj.parentArc = reverseOf(a);
                    nj.parent = i;
                    nj.timestamp = ni.timestamp;
                    nj.distance = ni.distance + 1;
                    setActive(arc.target);
                    addToChangedList(arc.target);
                } else if (!nj.inSinkTree) {
                    // augment expects the arc that leaves the source tree. Seen from the sink side
                    // that is the reverse one.
                    joining = reverseOf(a);
                    break;
                } else if (nj.timestamp <= ni.timestamp && nj.distance > ni.distance) {
                    nj.parentArc = reverseOf(a);
                    nj.parent = i;
                    nj.timestamp = ni.timestamp;
                    nj.distance = ni.distance + 1;
                }
            }
        }

        // Adoption changes parents, so distances checked in earlier rounds must not pass as
        // current ones.
        ++m_clock;

        if (joining != None) {
            // The self-link makes setActive skip this node during adoption; otherwise it would be
            // queued as well as held in current.
            ni.nextActive = i; // active, though in no queue
            current = i;
            augment(joining);
            adoptOrphans();
        } else {
            // All arcs were scanned without meeting the other tree, so the node is done. It
            // becomes active again only through setActive.
            current = None;
        }
    }

    // A call without reuse drops the pool at once. Calls with reuse keep it but drop it when the
    // count of earlier calls is a multiple of 64, which limits how long memory from one large
    // adoption is held.
    if (!reuse_trees || (m_maxflowCount % 64) == 0)
        releaseOrphanPool();
    ++m_maxflowCount;
    // The total adds up over calls: maxflow does not reset it, clear does.
    return m_totalFlow;
}
