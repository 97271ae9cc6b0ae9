#pragma once
// An s-t graph with single-precision capacities and its maximum-flow /
// minimum-cut solver (Boykov-Kolmogorov augmenting paths with persistent
// search trees, optionally reused between solves after terminal capacities
// changed). The seam finders build one node per overlap pixel, terminal
// capacities for the two labels and pairs of opposite arcs between
// neighbours, solve, and read each node's side with segmentOf.
//
// Node and arc references are indices into two contiguous growable arrays, so
// they stay valid when an array grows. Out of memory and misuse of maxflow
// go to the optional error callback and are then thrown as ZException: a seam
// cut never ends the process. Node indices and capacities are the caller's
// responsibility and are not checked.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <vector>

#include <QString>

class MaxFlowGraph
{
public:
    using ErrorCallback = std::function<void(const QString &)>;

    // The caller's list of nodes whose side changed during a solve that reuses
    // the trees: indices collected in blocks of blockSize entries.
    class NodeIndexList
    {
    public:
        explicit NodeIndexList(int blockSize = 256, ErrorCallback errorCallback = nullptr);
        void append(int node);
        std::vector<int> indices() const;
        // Forgets the listed indices; the blocks are kept for the next use.
        void reset();

    private:
        struct Block
        {
            std::vector<int> entries;
            size_t used = 0;
        };
        int m_blockSize;
        ErrorCallback m_errorCallback;
        std::vector<Block> m_blocks;
        size_t m_current = 0;
        bool m_started = false;
    };

    MaxFlowGraph(int nodeEstimate, int edgeEstimate, ErrorCallback errorCallback = nullptr);
    MaxFlowGraph();
    ~MaxFlowGraph();
    MaxFlowGraph(const MaxFlowGraph &) = delete;
    MaxFlowGraph &operator=(const MaxFlowGraph &) = delete;

    // Appends n (at least 1) nodes without arcs and returns the first index.
    int addNodes(int n);
    // Adds the arc i -> j with capacity cap and its reverse j -> i with revCap.
    void addEdge(int i, int j, float cap, float revCap);
    // Adds source and sink capacities to node i; their common part is flow.
    void addTerminalWeights(int i, float source, float sink);
    // Solves; returns the flow accumulated since construction or clear.
    float maxflow(bool reuse_trees = false, NodeIndexList *changed_list = nullptr);
    // 1 in the sink tree, 0 in the source tree, defaultSegment when free.
    int segmentOf(int i, int defaultSegment) const;
    void markNode(int i);
    float getTerminalCapacity(int i) const { return m_nodes[size_t(i)].terminalCapacity; }
    void setTerminalCapacity(int i, float value) { m_nodes[size_t(i)].terminalCapacity = value; }
    // Back to no nodes and arcs, storage kept.
    void clear();

    int nodeCount() const { return m_nodeCount; }
    int arcCount() const { return m_arcCount; }
    int nodeRoom() const { return m_nodeRoom; }
    int arcRoom() const { return m_arcRoom; }
    float totalFlow() const { return m_totalFlow; }
    int maxflowCount() const { return m_maxflowCount; }
    bool hasOrphanPool() const { return m_orphanPool != nullptr; }

private:
    static constexpr int None = -1;
    static constexpr int ParentTerminal = -2;
    static constexpr int ParentOrphan = -3;

    struct Node
    {
        int firstArc = None;
        int parentArc = None;
        int parent = None; // target of parentArc while that is a real arc
        int nextActive = None;
        int32_t timestamp = 0;
        int32_t distance = 0;
        uint8_t inSinkTree : 1;
        uint8_t marked : 1;
        uint8_t inChangedList : 1;
        float terminalCapacity = 0.0f;
        Node() : inSinkTree(0), marked(0), inChangedList(0) {}
    };

    // Arcs live in adjacent pairs starting at even slots, so the opposite
    // arc of a pair is found by flipping the lowest bit of the reference.
    struct Arc
    {
        int target = None;
        int nextOut = None;
        float residual = 0.0f;
    };
    static int reverseOf(int a) { return a ^ 1; }

    class OrphanPool;
    struct OrphanRecord;

    [[noreturn]] void fail(const QString &text, int location) const;
    void growNodes(int needed);
    void growArcs();
    void setActive(int i);
    int nextActive();
    void addToChangedList(int i);
    void setOrphanFront(int i);
    void setOrphanRear(int i);
    void augment(int middleArc);
    template <bool Sink> void processOrphan(int i);
    void processSourceOrphan(int i);
    void processSinkOrphan(int i);
    void adoptOrphans();
    void initTrees();
    void reuseTrees();
    void releaseOrphanPool();

    // Storage of plain records that grows in place where the allocator can
    // (large blocks are remapped, not copied) and leaves new records
    // uninitialised: every record is written when it is taken into use, so
    // room that a graph never uses is never touched.
    template <class T> class Records
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                      "records are moved as bytes");

    public:
        Records() = default;
        ~Records() { std::free(m_data); }
        Records(const Records &) = delete;
        Records &operator=(const Records &) = delete;
        // False when the storage cannot be obtained; the old records stay.
        bool resize(size_t n)
        {
            void *grown = std::realloc(m_data, n * sizeof(T));
            if (!grown)
                return false;
            m_data = static_cast<T *>(grown);
            m_size = n;
            return true;
        }
        T &operator[](size_t i) { return m_data[i]; }
        const T &operator[](size_t i) const { return m_data[i]; }
        T *data() { return m_data; }
        size_t size() const { return m_size; }

    private:
        T *m_data = nullptr;
        size_t m_size = 0;
    };

    Records<Node> m_nodes; // size is the node room
    Records<Arc> m_arcs;   // size is the arc room
    int m_nodeRoom = 0;
    int m_arcRoom = 0;
    int m_nodeCount = 0;
    int m_arcCount = 0;
    OrphanPool *m_orphanPool = nullptr;
    ErrorCallback m_errorCallback;
    float m_totalFlow = 0.0f;
    int m_maxflowCount = 0;
    NodeIndexList *m_changedList = nullptr;
    int m_queueFirst[2] = {None, None};
    int m_queueLast[2] = {None, None};
    OrphanRecord *m_orphanFirst = nullptr;
    OrphanRecord *m_orphanLast = nullptr;
    int32_t m_clock = 0;
    // Scratch of augment: the tree arcs of a path, those of the source half
    // from the front, those of the sink half from the back. A path visits
    // every node at most once, so one slot per node is enough.
    std::vector<int> m_pathArcs;
};

// The building operations are called once or more per pixel of an overlap:
// they are inline, with the rare growth out of line.
inline int MaxFlowGraph::addNodes(int n)
{
    const int first = m_nodeCount;
    if (int64_t(m_nodeCount) + n > INT_MAX)
        fail(QStringLiteral("Not enough memory!"), 1061);
    if (m_nodeCount + n > m_nodeRoom)
        growNodes(m_nodeCount + n);
    for (int k = 0; k < n; ++k)
        m_nodes[size_t(first + k)] = Node();
    m_nodeCount += n;
    return first;
}

inline void MaxFlowGraph::addEdge(int i, int j, float cap, float revCap)
{
    if (m_arcCount + 2 > m_arcRoom)
        growArcs();
    const int a = m_arcCount;
    const int b = m_arcCount + 1;
    m_arcCount += 2;
    Arc &arcA = m_arcs[size_t(a)];
    Arc &arcB = m_arcs[size_t(b)];
    arcA.nextOut = m_nodes[size_t(i)].firstArc;
    m_nodes[size_t(i)].firstArc = a;
    arcB.nextOut = m_nodes[size_t(j)].firstArc;
    m_nodes[size_t(j)].firstArc = b;
    arcA.target = j;
    arcB.target = i;
    arcA.residual = cap;
    arcB.residual = revCap;
}

inline void MaxFlowGraph::addTerminalWeights(int i, float source, float sink)
{
    Node &node = m_nodes[size_t(i)];
    const float d = node.terminalCapacity;
    if (d > 0)
        source += d;
    else
        sink -= d;
    m_totalFlow += (source < sink) ? source : sink;
    node.terminalCapacity = source - sink;
}

inline int MaxFlowGraph::segmentOf(int i, int defaultSegment) const
{
    const Node &node = m_nodes[size_t(i)];
    if (node.parentArc == None)
        return defaultSegment;
    return node.inSinkTree ? 1 : 0;
}
