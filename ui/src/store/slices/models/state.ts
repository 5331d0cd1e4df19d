import type { CatalogModel, ModelRecord, RuntimeStatus } from '../../../types';

export interface ModelsFields {
  models: ModelRecord[];
  catalog: CatalogModel[];
  runtime: RuntimeStatus | null;
  loadingModel: boolean;
}

export const initialModelsFields = (): ModelsFields => ({ models: [], catalog: [], runtime: null, loadingModel: false });
