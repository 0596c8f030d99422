/*
 * Implements a GTlsDatabase subclass that holds two other databases and passes each question on to
 * them in turn. The factory at the end opens the certificate file, creates the object and hands it
 * both databases, whose references it then owns until dispose. A chain is verified as a whole by
 * one database and then, if that one objects, as a whole by the other; their findings are not
 * merged.
 */
#include "update/soup_http_trust.hpp"

#include <string>

namespace vondrel::http_detail {
namespace {

// A database that asks the system's database first and the file's second.
struct TrustEither {
    // Has to stay the first member: GObject casts treat a pointer to this struct as a pointer to
    // its parent.
    GTlsDatabase parent_instance;
    GTlsDatabase* system;  // owned; may be null when the backend has none
    GTlsDatabase* file;    // owned
};

struct TrustEitherClass {
    GTlsDatabaseClass parent_class;
};

GType trust_either_get_type();
#define VONDREL_TRUST_EITHER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), trust_either_get_type(), TrustEither))

// Defines trust_either_get_type() and trust_either_parent_class, and finds the init and class_init
// functions by the trust_either prefix, so their names must match it.
G_DEFINE_TYPE(TrustEither, trust_either, G_TYPE_TLS_DATABASE)

void trust_either_init(TrustEither* self) {
    self->system = nullptr;
    self->file = nullptr;
}

void trust_either_dispose(GObject* object) {
    TrustEither* self = VONDREL_TRUST_EITHER(object);
    // GObject may run dispose more than once; g_clear_object also nulls the field, so a second run
    // releases nothing twice.
    g_clear_object(&self->system);
    g_clear_object(&self->file);
    G_OBJECT_CLASS(trust_either_parent_class)->dispose(object);
}

GTlsCertificateFlags trust_either_verify_chain(GTlsDatabase* database, GTlsCertificate* chain, const gchar* purpose,
                                               GSocketConnectable* identity, GTlsInteraction* interaction,
                                               GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                               GError** error) {
    TrustEither* self = VONDREL_TRUST_EITHER(database);
    GError* system_error = nullptr;
    GTlsCertificateFlags system_flags = G_TLS_CERTIFICATE_UNKNOWN_CA;
    if (self->system) {
        system_flags = g_tls_database_verify_chain(self->system, chain, purpose, identity, interaction, flags,
                                                   cancellable, &system_error);
        // Zero flags mean that no problem was found. Any other outcome, an error included, leaves
        // the decision to the file's database.
        if (!system_error && system_flags == 0) return system_flags;
    }
    GError* file_error = nullptr;
    GTlsCertificateFlags file_flags =
        g_tls_database_verify_chain(self->file, chain, purpose, identity, interaction, flags, cancellable, &file_error);
    if (!file_error && file_flags == 0) {
        // The chain is accepted after all, so the system's error is freed here instead of reaching
        // the caller.
        g_clear_error(&system_error);
        return file_flags;
    }
    // Neither vouches: report what the system's roots found, as without the file.
    if (self->system) {
        // Only one error can be handed over, so the file's is dropped. If the system says unknown
        // CA and the file says expired, the caller sees unknown CA.
        g_clear_error(&file_error);
        if (system_error) g_propagate_error(error, system_error);
        return system_flags;
    }
    if (file_error) g_propagate_error(error, file_error);
    return file_flags;
}

GTlsCertificate* trust_either_lookup_issuer(GTlsDatabase* database, GTlsCertificate* certificate,
                                            GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                            GCancellable* cancellable, GError** error) {
    TrustEither* self = VONDREL_TRUST_EITHER(database);
    if (self->system) {
        GError* system_error = nullptr;
        GTlsCertificate* issuer = g_tls_database_lookup_certificate_issuer(self->system, certificate, interaction,
                                                                           flags, cancellable, &system_error);
        if (issuer) return issuer;
        // Finding no issuer here is not final; the caller's error is left for the second lookup to
        // fill.
        g_clear_error(&system_error);
    }
    return g_tls_database_lookup_certificate_issuer(self->file, certificate, interaction, flags, cancellable, error);
}

void trust_either_class_init(TrustEitherClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = trust_either_dispose;
    GTlsDatabaseClass* database_class = G_TLS_DATABASE_CLASS(klass);
    database_class->verify_chain = trust_either_verify_chain;
    database_class->lookup_certificate_issuer = trust_either_lookup_issuer;
}

}  // namespace

Result<GObjectPtr<GTlsDatabase>> system_and_file_trust(const std::filesystem::path& extra_ca_file) {
    GError* error = nullptr;
    GTlsDatabase* file = g_tls_file_database_new(extra_ca_file.c_str(), &error);
    if (!file) {
        std::string text = "Couldn't read the certificate authorities in " + extra_ca_file.string() + ": " +
                           (error ? error->message : "unknown error");
        // The message was copied into the text above, which had to happen before the error that
        // owns it is freed.
        g_clear_error(&error);
        return fail(std::move(text));
    }
    auto* self = static_cast<TrustEither*>(g_object_new(trust_either_get_type(), nullptr));
    // The object takes over the reference from g_tls_file_database_new, and dispose releases it.
    // As the file is opened first, a failure there leaves no half-built object behind.
    self->file = file;
    GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
    self->system = system;  // the call returned a new reference, or null
    return GObjectPtr<GTlsDatabase>(G_TLS_DATABASE(self));
}

}  // namespace vondrel::http_detail
