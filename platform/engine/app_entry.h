/* The entry of the app library (data/libapp.so), called by the engine.
 *
 * Plain C types, so the two sides agree on the layout whatever they are built
 * with. The engine calls quorvel_app_main once per engine, on the GUI thread:
 * one engine per native window, each with its own app instance. The library
 * is loaded once and shared by all engines, so the app keeps all of its state
 * in the instance it returns, never in globals.
 */
#ifndef QUORVEL_APP_ENTRY_H
#define QUORVEL_APP_ENTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever the layout below changes; the app refuses other versions. */
#define QUORVEL_ENGINE_ABI_VERSION 2u
#define QUORVEL_APP_MAIN_SYMBOL "quorvel_app_main"

typedef struct QuorvelEngineContext {
    uint32_t abiVersion;
    /* The entry arguments, UTF-8 texts, valid during the call only. */
    int32_t argumentCount;
    const char* const* arguments;
    /* engine::BinaryMessenger*: the app's end of the engine's channels. Lives
     * until the app's shutdown function has returned. */
    void* messenger;
    /* QWidget*: the engine's view, empty, for the app to fill. */
    void* view;
    /* QThreadPool*: the program's work pool, for the app's long work; it
     * outlives the app instance and is waited for when the program ends. */
    void* workPool;
} QuorvelEngineContext;

/* Filled by the entry: the app instance and the function that ends it. The
 * engine calls shutdown(state) once, on the GUI thread, before its messenger
 * and view go away; after it returns, none of the app's channel handlers run. */
typedef struct QuorvelAppInstance {
    void* state;
    void (*shutdown)(void* state);
} QuorvelAppInstance;

/* Returns 0 when the app has started; any other value fails the engine. */
typedef int (*QuorvelAppMain)(const QuorvelEngineContext* context, QuorvelAppInstance* instance);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <QStringList>

namespace engine {
class BinaryMessenger;
}
class QThreadPool;
class QWidget;

namespace engine {

// Typed views of the context, for C++ apps.
inline BinaryMessenger& messengerOf(const QuorvelEngineContext& context) {
    return *static_cast<BinaryMessenger*>(context.messenger);
}
inline QWidget* viewOf(const QuorvelEngineContext& context) { return static_cast<QWidget*>(context.view); }
inline QThreadPool* workPoolOf(const QuorvelEngineContext& context) {
    return static_cast<QThreadPool*>(context.workPool);
}
inline QStringList argumentsOf(const QuorvelEngineContext& context) {
    QStringList arguments;
    for (int32_t i = 0; i < context.argumentCount; ++i) arguments.append(QString::fromUtf8(context.arguments[i]));
    return arguments;
}

}  // namespace engine
#endif

#endif /* QUORVEL_APP_ENTRY_H */
