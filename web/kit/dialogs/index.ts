// The application-wide dialogs the frame keeps mounted.
export { CredentialDialog, leaveSiteSignIn, siteName, SITE_SIGNIN_KEY, type CredentialClient, type CredentialDialogProps } from "./CredentialDialog";
export { CredentialQueue, handledIds, parseCredentialRequest, HANDLED_KEY, type CredentialRequest, type CredentialField } from "../../core/session/credentials";
export { ProblemReportDialog, type ProblemReportProps } from "./ProblemReport";
export { buildProblemReport, problemDetailsText, problemMailLink, type ProblemReport } from "./report";
export { PasswordDialog, type PasswordClient, type PasswordDialogProps } from "./PasswordDialog";
export { passwordChecks } from "./password";
export { EmailConfirmBanner, type EmailClient } from "./EmailConfirm";
export { EngineChoiceDialog, ENGINE_LATER_KEY, type CodingEngine } from "./EngineChoice";
