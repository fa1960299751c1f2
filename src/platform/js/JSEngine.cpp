#include "platform/js/JSEngine.h"

#include <QFile>

#include <jsc/jsc.h>

#include <mutex>
#include <vector>

namespace zav {

namespace {

// The engine's options are read when its first virtual machine is made; later changes are
// unsafe. They are set then, not when asked for: a run that never makes an engine does not pay
// for starting the engine's library.
std::mutex optionsMutex;
bool anEngineWasMade = false;
bool smallFootprintWanted = false;
bool smallFootprintSet = false;

// The memory size the collector plans its heap for, in every program: planned for a large
// machine's memory, it lets the heap grow to several times what the scripts keep before
// collecting (some 10 MB more in an editor that coloured the code of a long note).
constexpr gsize plannedMemory = 64 * 1024 * 1024;

template <typename T>
struct GObjectRef {
    T* ptr = nullptr;
    explicit GObjectRef(T* p = nullptr) : ptr(p) {}
    ~GObjectRef() { if (ptr) g_object_unref(ptr); }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef(GObjectRef&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
    GObjectRef& operator=(GObjectRef&& other) noexcept
    {
        if (this != &other) {
            if (ptr)
                g_object_unref(ptr);
            ptr = other.ptr;
            other.ptr = nullptr;
        }
        return *this;
    }
    T* get() const { return ptr; }
};

QString takeGString(char* s)
{
    QString result = QString::fromUtf8(s);
    g_free(s);
    return result;
}

// The engine runs its collector's timers on a run loop per thread, bound to the GLib context that
// is the thread's default when its first engine is made. On a QThread that is the context Qt's
// event loop runs, and the timed full collection there reaches for process-wide state this
// library sets up only for a host that declares its main thread to it, which its public
// interface cannot: the process dies. So a thread's first engine is made with a private default
// context that nothing runs; its timers never fire and the collector works as scripts allocate,
// as it does on threads whose default context Qt leaves alone (the GUI thread, a std::thread).
JSCContext* newContextWithIdleTimers()
{
    GMainContext* idle = g_main_context_new();
    g_main_context_push_thread_default(idle);
    JSCContext* context = jsc_context_new();
    g_main_context_pop_thread_default(idle);
    g_main_context_unref(idle);
    return context;
}

} // namespace

struct JSEngine::Impl {
    GObjectRef<JSCContext> context{newContextWithIdleTimers()};

    // Takes and clears the pending exception; true when there was one.
    bool takeException(QString* error)
    {
        JSCException* exception = jsc_context_get_exception(context.get());
        if (exception == nullptr)
            return false;
        if (error != nullptr)
            *error = takeGString(jsc_exception_to_string(exception));
        jsc_context_clear_exception(context.get());
        return true;
    }
};

JSEngine::JSEngine()
{
    {
        const std::lock_guard lock(optionsMutex);
        if (!anEngineWasMade) {
            anEngineWasMade = true;
            const bool memoryPlanned = jsc_options_set_size("forceRAMSize", plannedMemory);
            // The baseline, optimising and faster tiers are off, and with them the compiled
            // code and the profiles they keep; regular expressions, which the highlighter and
            // the math parser lean on, are still compiled.
            if (smallFootprintWanted)
                smallFootprintSet = memoryPlanned && jsc_options_set_boolean("useBaselineJIT", FALSE)
                    && jsc_options_set_boolean(JSC_OPTIONS_USE_DFG, FALSE) && jsc_options_set_boolean(JSC_OPTIONS_USE_FTL, FALSE);
        }
    }
    impl_ = std::make_unique<Impl>();
}

bool JSEngine::preferSmallFootprint()
{
    const std::lock_guard lock(optionsMutex);
    if (anEngineWasMade)
        return false;
    smallFootprintWanted = true;
    return true;
}

bool JSEngine::hasSmallFootprint()
{
    const std::lock_guard lock(optionsMutex);
    return smallFootprintSet;
}

JSEngine::~JSEngine() = default;

bool JSEngine::evaluateScript(const QByteArray& source, const QString& sourceName, QString* error)
{
    const QByteArray uri = sourceName.toUtf8();
    GObjectRef<JSCValue> result(jsc_context_evaluate_with_source_uri(impl_->context.get(), source.constData(), source.size(), uri.constData(), 1));
    return !impl_->takeException(error);
}

std::optional<QString> JSEngine::call(const QString& function, const QStringList& arguments, QString* error)
{
    JSCContext* ctx = impl_->context.get();
    const QStringList path = function.split(QLatin1Char('.'));
    GObjectRef<JSCValue> holder(jsc_context_get_global_object(ctx));
    GObjectRef<JSCValue> target(static_cast<JSCValue*>(g_object_ref(holder.get())));
    for (const auto& part : path) {
        if (!jsc_value_is_object(target.get()))
            break;
        GObjectRef<JSCValue> next(jsc_value_object_get_property(target.get(), part.toUtf8().constData()));
        holder = std::move(target);
        target = std::move(next);
    }
    if (!jsc_value_is_function(target.get())) {
        if (error != nullptr)
            *error = QStringLiteral("No function %1").arg(function);
        return std::nullopt;
    }
    std::vector<GObjectRef<JSCValue>> owned;
    std::vector<JSCValue*> params;
    owned.reserve(static_cast<std::size_t>(arguments.size()));
    for (const auto& argument : arguments) {
        const QByteArray utf8 = argument.toUtf8();
        GBytes* bytes = g_bytes_new(utf8.constData(), static_cast<gsize>(utf8.size()));
        owned.emplace_back(jsc_value_new_string_from_bytes(ctx, bytes));
        g_bytes_unref(bytes);
        params.push_back(owned.back().get());
    }
    // Call as a method of its holder so library functions keep their `this`.
    const QByteArray name = path.last().toUtf8();
    GObjectRef<JSCValue> result(path.size() > 1
            ? jsc_value_object_invoke_methodv(holder.get(), name.constData(), static_cast<guint>(params.size()), params.data())
            : jsc_value_function_callv(target.get(), static_cast<guint>(params.size()), params.data()));
    if (impl_->takeException(error) || result.get() == nullptr)
        return std::nullopt;
    if (jsc_value_is_undefined(result.get()) || jsc_value_is_null(result.get()))
        return QString();
    GBytes* bytes = jsc_value_to_string_as_bytes(result.get());
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
    g_bytes_unref(bytes);
    return text;
}

bool JSEngine::loadScriptFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr)
            *error = QStringLiteral("Cannot read script %1").arg(path);
        return false;
    }
    return evaluateScript(file.readAll(), path, error);
}

} // namespace zav
